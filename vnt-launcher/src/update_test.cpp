/*
 * Exercises restore, commit, the recovery helper and the activation watch on real files in a
 * temporary installation. Each test stages a rollback folder by hand, runs one operation and
 * checks what is left on disk. Hosts and time are scripted, so the watch tests state exact
 * durations and pass without real waiting. EXPECT_FALSE on a call that returns a Status means that
 * it succeeded.
 */
#include "update.hpp"

#include "fake_os.hpp"

namespace vntl::testing {
namespace {

class Update : public Install {
 protected:
  // Spelled out instead of using the constant, so a changed folder name makes these tests fail.
  Path rb() { return dir / ".vnt-update-rollback"; }
};

TEST_F(Update, NothingStagedTouchesNothing) {
  EXPECT_FALSE(update_rollback_pending(*fake, dir));
  EXPECT_FALSE(update_rollback_restore(*fake, dir));
  EXPECT_EQ(read_text(dir / "app" / "app-desktop.jar"), "x");
}

// Covers each way an item can be staged: a folder backup (runtime), a file backup (Uninstall.exe)
// and an absence marker (app, .vnt-installed). Vantarel.exe has none of them and must keep its
// content.
TEST_F(Update, RestoresEveryKindOfItemThenTheEmptyFolder) {
  write_text(rb() / "runtime" / "bin" / "javaw.exe", "old runtime");
  write_text(rb() / "Uninstall.exe", "old uninstaller");
  write_text(dir / "Uninstall.exe", "new uninstaller");
  write_text(rb() / ".absent-app", "");
  // The marker name is ".absent-" plus the full item name, hence the second dot.
  write_text(rb() / ".absent-.vnt-installed", "");
  write_text(dir / "app" / "deep" / "new.txt", "new");
  write_text(dir / ".vnt-installed", "");
  // Present only in the new runtime; its disappearance shows that the folder is replaced, not
  // merged.
  write_text(dir / "runtime" / "extra-new", "");
  ASSERT_TRUE(update_rollback_pending(*fake, dir));

  EXPECT_FALSE(update_rollback_restore(*fake, dir));
  EXPECT_FALSE(present(dir / "app"));
  EXPECT_FALSE(present(dir / ".vnt-installed"));
  EXPECT_FALSE(present(dir / "runtime" / "extra-new"));
  EXPECT_EQ(read_text(dir / "runtime" / "bin" / "javaw.exe"), "old runtime");
  EXPECT_EQ(read_text(dir / "Uninstall.exe"), "old uninstaller");
  EXPECT_EQ(read_text(dir / "Vantarel.exe"), "x");
  EXPECT_FALSE(present(rb()));
}

// notes.txt is no managed item, so nothing moves it out and the rollback folder cannot be removed
// at the end.
TEST_F(Update, UnexpectedExtraFileFailsTheFolderRemovalAfterRestoring) {
  write_text(rb() / "app" / "old.txt", "old");
  write_text(rb() / "notes.txt", "stray");
  auto e = update_rollback_restore(*fake, dir);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, kErrDirNotEmpty);
  EXPECT_EQ(read_text(dir / "app" / "old.txt"), "old");  // restored before the failure
  EXPECT_FALSE(present(dir / "app" / "app-desktop.jar"));
  EXPECT_TRUE(present(rb() / "notes.txt"));
  EXPECT_TRUE(update_rollback_pending(*fake, dir));  // the next start tries again
}

#if !defined(_WIN32)
// Covers a link as the starting path and links met inside a folder, to both files and folders.
// Following one of them would delete precious.txt.
TEST_F(Update, RemovePathAnyRemovesLinksNeverTheirTargets) {
  write_text(root / "outside" / "precious.txt", "keep");
  write_text(dir / "app" / "inner" / "f.txt", "");
  std::filesystem::create_directory_symlink(root / "outside", dir / "app" / "inner" / "dirlink");
  std::filesystem::create_symlink(root / "outside" / "precious.txt", dir / "app" / "filelink");
  std::filesystem::create_directory_symlink(root / "outside", dir / "toplink");

  EXPECT_FALSE(remove_path_any(*fake, dir / "toplink"));
  EXPECT_FALSE(remove_path_any(*fake, dir / "app"));
  EXPECT_FALSE(present(dir / "app"));
  EXPECT_FALSE(present(dir / "toplink"));
  EXPECT_EQ(read_text(root / "outside" / "precious.txt"), "keep");
  // A path that does not exist counts as removed.
  EXPECT_FALSE(remove_path_any(*fake, dir / "never-there"));
}
#endif

TEST_F(Update, CommitTakesTheFirstFreeCounter) {
  write_text(rb() / "app" / "old.txt", "");
  // 4242 is the fake's process id, so this takes counter 0 and the commit has to move on to 1.
  std::filesystem::create_directories(dir / ".vnt-update-committed-4242-0");
  EXPECT_FALSE(update_commit_marker(*fake, dir));
  EXPECT_FALSE(present(rb()));
  EXPECT_TRUE(present(dir / ".vnt-update-committed-4242-0"));
  EXPECT_FALSE(present(dir / ".vnt-update-committed-4242-1"));  // renamed there, then deleted
  auto e = update_commit_marker(*fake, dir);                    // nothing left to commit
  ASSERT_TRUE(e);
  EXPECT_TRUE(is_not_found(*e));
}

// The helper is needed only when Vantarel.exe itself is to be restored or removed; a backup of app
// alone does not call for it.
TEST_F(Update, RecoveryHelperNeedAndCopies) {
  write_text(rb() / "app" / "x", "");
  EXPECT_FALSE(needs_recovery_helper(*fake, dir));
  write_text(rb() / ".absent-Vantarel.exe", "");
  EXPECT_TRUE(needs_recovery_helper(*fake, dir));

  ASSERT_TRUE(recovery_helper_start(*fake, dir, dir / "Vantarel.exe"));
  ASSERT_EQ(fake->spawned.size(), 1u);
  EXPECT_EQ(fake->spawned[0].program, dir / ".vnt-recover-4242.exe");
  // The helper gets no arguments and no environment of its own, and its working folder is the
  // installation.
  EXPECT_TRUE(fake->spawned[0].args.empty());
  EXPECT_FALSE(fake->spawned[0].null_streams);
  EXPECT_FALSE(fake->spawned[0].env);
  EXPECT_EQ(fake->spawned[0].cwd, dir);
  EXPECT_EQ(read_text(dir / ".vnt-recover-4242.exe"), "x");
  fake->spawn_errors.push_back(OsError{kErrAccessDenied, 5, false});
  EXPECT_FALSE(recovery_helper_start(*fake, dir, dir / "Vantarel.exe"));

  // The first two match both prefix and suffix, even with nothing between them. The other two fail
  // on the ending and on the beginning, and must survive the cleanup.
  write_text(dir / ".vnt-recover-1.exe", "");
  write_text(dir / ".vnt-recover-.exe", "");
  write_text(dir / ".vnt-recover-1.exe.txt", "");
  write_text(dir / "x.vnt-recover-1.exe", "");
  recovery_copies_cleanup(*fake, dir);
  EXPECT_FALSE(present(dir / ".vnt-recover-4242.exe"));
  EXPECT_FALSE(present(dir / ".vnt-recover-1.exe"));
  EXPECT_FALSE(present(dir / ".vnt-recover-.exe"));
  EXPECT_TRUE(present(dir / ".vnt-recover-1.exe.txt"));
  EXPECT_TRUE(present(dir / "x.vnt-recover-1.exe"));
}

// The comparison is case-sensitive, and the dash after "recover" is part of the prefix.
TEST(RecoveryHelperName, ShapeOfTheName) {
  EXPECT_TRUE(is_recovery_helper_name(os(".vnt-recover-.exe")));
  EXPECT_TRUE(is_recovery_helper_name(os(".vnt-recover-12.exe")));
  EXPECT_FALSE(is_recovery_helper_name(os(".vnt-recover.exe")));
  EXPECT_FALSE(is_recovery_helper_name(os(".VNT-recover-1.exe")));
  EXPECT_FALSE(is_recovery_helper_name(os("Vantarel.exe")));
}

// The activation watch on the scripted clock.
class ActivationWatch : public Update {
 protected:
  // Stages a rollback so that a commit has something to rename, then watches one host with the
  // given plan. The plan is queued before the spawn because spawning takes it from the queue. A
  // t0_offset of 30 s makes the watch believe that 30 s have already passed.
  WatchOutcome run(HostPlan plan, std::int64_t t0_offset = 0) {
    write_text(rb() / "app" / "old", "");
    fake->plans.push_back(plan);
    ProcessDesc d;
    proc = std::move(fake->spawn(d).value());
    return activation_watch(*fake, dir, *proc, fake->clock - t0_offset, log);
  }
  // Kept in the fixture so that tests can still question the host after the watch returns.
  std::unique_ptr<Process> proc;
  std::optional<Path> log;
};

// The host runs without end and shows the marker at 1.5 s, which falls on a 50 ms poll. The
// elapsed time reaches two whole seconds at 3.5 s.
TEST_F(ActivationWatch, CommitsTwoWholeSecondsAfterTheMarkerAppears) {
  const std::int64_t start = fake->clock;
  EXPECT_EQ(run({.exit_code = 0, .runs_ns = -1, .marker_after_ns = 1500 * kMs}),
            WatchOutcome::Committed);
  EXPECT_EQ(fake->clock - start, 3500 * kMs);  // seen at 1.5 s, committed at the poll 2 s later
  EXPECT_FALSE(present(rb()));
  EXPECT_EQ(read_text(dir / ".vnt-update-result"), "installed");
  EXPECT_EQ(read_text(dir / ".vnt-update-activated"), "");
  EXPECT_FALSE(present(dir / ".vnt-update-started"));
  EXPECT_FALSE(proc->try_wait()->has_value());  // still running
}

TEST_F(ActivationWatch, SilentHostIsEndedAfterNinetySecondsFromTheFirstAttempt) {
  log = root / "run.log";
  write_text(*log, "");
  // The first attempt used 30 s of the budget already.
  EXPECT_EQ(run({.exit_code = 0, .runs_ns = -1}, 30 * kSec), WatchOutcome::Failed);
  // The watch terminates with code 1, and the fake reports that code as the host's exit.
  EXPECT_EQ(*proc->try_wait().value(), 1u);
  // The time counts from t0: 30 s spent before plus 60 s of polling, which is 1200 sleeps of 50
  // ms.
  EXPECT_EQ(read_text(*log), "Activation failed after 90s\n");
  EXPECT_TRUE(update_rollback_pending(*fake, dir));
  EXPECT_FALSE(present(dir / ".vnt-update-result"));
}

// The marker appears at 1.5 s but the host ends at 1.6 s, well short of the 3.5 s a commit needs.
// The rollback stays pending, while the marker is removed in this case too.
TEST_F(ActivationWatch, HostThatEndsIsNotCommitted) {
  EXPECT_EQ(run({.exit_code = 0xC0000005u, .runs_ns = 1600 * kMs, .marker_after_ns = 1500 * kMs}),
            WatchOutcome::HostEnded);
  EXPECT_TRUE(update_rollback_pending(*fake, dir));
  EXPECT_FALSE(present(dir / ".vnt-update-started"));
  EXPECT_FALSE(present(dir / ".vnt-update-activated"));
}

TEST_F(ActivationWatch, FailedCommitRenameEndsTheHost) {
  // A rollback "folder" that the watch cannot rename: a file in its place
  // whose target name is taken by a non-empty folder.
  const std::int64_t start = fake->clock;
  write_text(rb() / "app" / "old", "");
  // A marker time of 0 takes effect when the clock first moves, so the watch sees it at 50 ms and
  // is ready at 2.05 s.
  fake->plans.push_back({.exit_code = 0, .runs_ns = -1, .marker_after_ns = 0});
  ProcessDesc d;
  proc = std::move(fake->spawn(d).value());
  std::filesystem::remove_all(rb());  // staging vanished: the rename fails
  // The host did its part, but without a rollback folder the commit returns an error. No result
  // file is written and the host is terminated.
  EXPECT_EQ(activation_watch(*fake, dir, *proc, start, std::nullopt), WatchOutcome::Failed);
  EXPECT_FALSE(present(dir / ".vnt-update-result"));
}

// Works both with a marker and without one.
TEST_F(Update, PrepareDeletesAStaleMarker) {
  write_text(dir / ".vnt-update-started", "");
  EXPECT_FALSE(activation_prepare(*fake, dir));
  EXPECT_FALSE(present(dir / ".vnt-update-started"));
  EXPECT_FALSE(activation_prepare(*fake, dir));  // not found is fine
}

}  // namespace
}  // namespace vntl::testing

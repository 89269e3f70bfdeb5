/*
 * Runs launcher_main through to its exit code against a fake system and real folders, covering
 * lock names, the lock itself, required files, staged updates and the recovery helper. A test
 * first shapes the installation and the fake, then reads back the exit code, started processes,
 * message boxes and files. The lock is free again once run() returns, so a test can start the
 * launcher repeatedly, and it imitates a second launcher by holding the lock itself.
 */
#include "launcher.hpp"

#include "fake_os.hpp"
#include "messages.hpp"

namespace vntl::testing {
namespace {

TEST(LockName, Fnv1a64KnownAnswers) {
  EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ull);
  EXPECT_EQ(lock_file_name(""), "cbf29ce484222325.lock");
  EXPECT_EQ(lock_file_name("a"), "af63dc4c8601ec8c.lock");
}

TEST(LockName, KeyIsFullyLowerCased) {
  EXPECT_EQ(unicode_lower("\\\\?\\C:\\Program Files\\VANTAREL \xC3\x89T\xC3\x89"),
            "\\\\?\\c:\\program files\\vantarel \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // capital I with dot: two code points
  EXPECT_EQ(unicode_lower("\xCE\xA3\xE1\xBA\x9E"), "\xCF\x83\xC3\x9F");  // sigma, capital sharp s
}

class Startup : public Install {
 protected:
  int run() { return launcher_main(*fake); }
  // Looks at the first started process only. An empty result means the option was not passed; if
  // nothing was started, at() throws.
  std::string host_arg(std::string_view prefix) {
    for (const auto& a : fake->spawned.at(0).args) {
      if (os_to_utf8(a).starts_with(prefix)) return os_to_utf8(a);
    }
    return "";
  }
  Path locks() { return root / "profile" / "Vantarel Ambrel" / "updates" / "locks"; }
};

TEST_F(Startup, OrdinaryInstalledStart) {
  set_installed();
  // The launcher takes the first argument and turns it into the renderer option; the second
  // reaches the host unchanged, as its last argument.
  fake->args = {os("--safe-graphics"), os("show.vnt")};
  fake->plans = {{.exit_code = 0, .runs_ns = 30 * kSec}};
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(fake->spawned.size(), 1u);
  EXPECT_EQ(host_arg("-Dvnt.distribution="), "-Dvnt.distribution=direct");
  EXPECT_EQ(host_arg("-Dskiko.renderApi="), "-Dskiko.renderApi=SOFTWARE_COMPAT");
  EXPECT_EQ(os_to_utf8(fake->spawned[0].args.back()), "show.vnt");
  EXPECT_EQ(fake->spawned[0].program, dir / "runtime" / "bin" / "javaw.exe");
  auto entries = std::filesystem::directory_iterator(locks());
  // The lock file stays on disk after the run; it is the open handle, not the file's presence,
  // that keeps others out.
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
  EXPECT_TRUE(fake->boxes.empty());
}

TEST_F(Startup, SecondLauncherOfTheSameInstallationEndsWithFive) {
  auto held = install_lock_acquire(*fake, dir);
  ASSERT_TRUE(held);
  // A busy lock gives a silent 5, unlike the unavailable profile in MissingLocalAppData, which
  // also ends with 5 but shows a message.
  EXPECT_EQ(run(), 5);
  EXPECT_TRUE(fake->spawned.empty());
  EXPECT_TRUE(fake->boxes.empty());
  held->close();
  EXPECT_EQ(run(), 0);
}

TEST_F(Startup, OneLockWhateverPathLeadsToTheInstallation) {
#if defined(_WIN32)
  const Path alias = root / "INSTALL";  // another letter case of the same folder
#else
  const Path alias = root / "alias";
  std::filesystem::create_directory_symlink(dir, alias);
#endif
  auto held = install_lock_acquire(*fake, dir);
  ASSERT_TRUE(held);
  // Fails because both paths resolve to one key while the first handle is still open.
  auto again = install_lock_acquire(*fake, alias);
  ASSERT_FALSE(again);
  EXPECT_TRUE(is_sharing_violation(again.error()));
  write_text(root / "other" / "x", "");
  EXPECT_TRUE(install_lock_acquire(*fake, root / "other"));  // another installation, another lock
}

TEST_F(Startup, MissingLocalAppData) {
  fake->local_app_data.reset();
  // Portable: the temporary folder's lock, and the host is told so.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host_arg("-Dvnt.distribution="), "-Dvnt.distribution=portable");
  EXPECT_TRUE(present(root / "tmp" / "Vantarel-Ambrel-portable.lock"));
  {
    auto held = fake->open_exclusive(root / "tmp" / "Vantarel-Ambrel-portable.lock");
    EXPECT_EQ(run(), 5);  // another portable launcher
  }
  // Installed: the profile is required.
  set_installed();
  fake->language = 0x040C;
  // An installed copy may not fall back to the temporary folder. With no base folder known, the
  // message names the relative locks path.
  EXPECT_EQ(run(), 5);
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0],
            msg_profile_unavailable(path_to_utf8(Path("Vantarel Ambrel") / "updates" / "locks"),
                                    "LocalAppData unavailable")
                .fr);
}

TEST_F(Startup, MissingRuntimeNamesItsFullPath) {
  std::filesystem::remove(dir / "runtime" / "bin" / "javaw.exe");
  EXPECT_EQ(run(), 2);
  ASSERT_EQ(fake->boxes.size(), 1u);
  // The number in brackets is the platform's own, so it is taken from a real failed open and not
  // written out.
  EXPECT_EQ(fake->boxes[0],
            path_to_utf8(dir / "runtime" / "bin" / "javaw.exe") + ": system text 2 (os error " +
                std::to_string(native_os().open_read(root / "nope").error().native) + ")");
  EXPECT_TRUE(fake->spawned.empty());
}

TEST_F(Startup, RequiredFileHeldBrieflyIsWaitedFor) {
  const Path jar = dir / "app" / "app-desktop.jar";
  // The three waits absorb three failures and the fourth open succeeds. With four failures that
  // last open fails too, after the same sleeps.
  fake->open_read_sharing_failures[jar.native()] = 3;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake->sleeps, (std::vector<std::uint32_t>{40, 100, 200}));
  fake->sleeps.clear();
  fake->open_read_sharing_failures[jar.native()] = 4;
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(fake->sleeps, (std::vector<std::uint32_t>{40, 100, 200}));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], path_to_utf8(jar) + ": system text 32 (os error 32)");
}

TEST_F(Startup, ActivationArgumentWithNothingStagedIsAnOrdinaryStart) {
  fake->args = {os("--vnt-activate-update"), os("--self-check")};
  write_text(dir / ".vnt-recover-17.exe", "");
  fake->plans = {{.exit_code = 9, .runs_ns = 1 * kSec}};
  // With nothing staged the request to activate has no effect: the host gets no activating option,
  // and its code 9 comes back as the launcher's.
  EXPECT_EQ(run(), 9);
  EXPECT_EQ(host_arg("-Dvnt.update.activating"), "");
  EXPECT_EQ(host_arg("--vnt-activate-update"), "");
  EXPECT_EQ(host_arg("--self-check"), "--self-check");
  EXPECT_FALSE(present(dir / ".vnt-recover-17.exe"));  // old helper copies go
}

TEST_F(Startup, ActivatingRunCommits) {
  write_text(dir / ".vnt-update-rollback" / ".absent-app", "");
  fake->args = {os("--vnt-activate-update")};
  // The marker appears at 5 s and the host goes on to 60 s, so the update is committed: the
  // rollback folder is removed and the new files stay.
  fake->plans = {{.exit_code = 0, .runs_ns = 60 * kSec, .marker_after_ns = 5 * kSec}};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(os_to_utf8(fake->spawned.at(0).args.at(1)), "-Dvnt.update.activating=true");
  EXPECT_FALSE(present(dir / ".vnt-update-rollback"));
  EXPECT_TRUE(present(dir / "app" / "app-desktop.jar"));  // not rolled back
  EXPECT_EQ(read_text(dir / ".vnt-update-result"), "installed");
}

TEST_F(Startup, OrdinaryStartRollsBackInPlace) {
  // The staged app folder carries the four required files that belong under app, because
  // check_required_files runs after the restore and sees the old set. javaw.exe lies under
  // runtime, which is not staged here.
  write_text(dir / ".vnt-update-rollback" / "app" / "app-desktop.jar", "old jar");
  write_text(
      dir / ".vnt-update-rollback" / "app" / "resources" / "win32-x86-64" / "jnidispatch.dll", "");
  write_text(
      dir / ".vnt-update-rollback" / "app" / "resources" / "win32-x86-64" / "vnt_ble_win.dll", "");
  write_text(dir / ".vnt-update-rollback" / "app" / "resources" / "win32-x86-64" / "vntcore.dll",
             "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_text(dir / "app" / "app-desktop.jar"), "old jar");
  EXPECT_FALSE(present(dir / ".vnt-update-result"));  // only the helper records a failure
}

TEST_F(Startup, RollbackFailureIsReported) {
  write_text(dir / ".vnt-update-rollback" / "stray", "");
  EXPECT_EQ(run(), 2);
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_NE(
      fake->boxes[0].find("This Vantarel installation is incomplete: \xE2\x80\x9Csystem text 145"),
      std::string::npos);
}

TEST_F(Startup, LauncherAmongStagedItemsHandsOverToTheHelper) {
  write_text(dir / ".vnt-update-rollback" / "Vantarel.exe", "old launcher");
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(fake->spawned.size(), 1u);
  EXPECT_EQ(fake->spawned[0].program, dir / ".vnt-recover-4242.exe");
  EXPECT_TRUE(present(dir / ".vnt-update-rollback" / "Vantarel.exe"));  // the helper restores it
  // The rollback is still staged, so the second run takes the same path as far as the spawn and
  // fails there.
  fake->spawn_errors = {OsError{kErrAccessDenied, 5, false}};
  EXPECT_EQ(run(), 2);
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], msg_install_incomplete("update recovery helper").en);
}

TEST_F(Startup, RecoveryHelperMode) {
  fake->exe = dir / ".vnt-recover-99.exe";
  EXPECT_EQ(run(), 0);  // nothing staged: nothing done
  EXPECT_TRUE(fake->spawned.empty());

  write_text(dir / ".vnt-update-rollback" / "Vantarel.exe", "old launcher");
  {
    // Another launcher keeps the lock: the helper gives up after 30 s.
    auto held = install_lock_acquire(*fake, dir);
    fake->plans.clear();
    const std::int64_t start = fake->clock;
    // The helper's 100 ms sleeps move the fake clock to the deadline, which is what ends its loop.
    EXPECT_EQ(run(), 2);
    EXPECT_GE(fake->clock - start, 30 * kSec);
    ASSERT_EQ(fake->boxes.size(), 1u);
    EXPECT_NE(fake->boxes[0].find("system text 32"), std::string::npos);
  }
  fake->boxes.clear();
  // With the lock free, the helper restores the files, records the failure and starts the restored
  // launcher without arguments, hence as an ordinary start.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_text(dir / "Vantarel.exe"), "old launcher");
  EXPECT_EQ(read_text(dir / ".vnt-update-result"), "failed");
  ASSERT_EQ(fake->spawned.size(), 1u);
  EXPECT_EQ(fake->spawned[0].program, dir / "Vantarel.exe");
  EXPECT_TRUE(fake->spawned[0].args.empty());
  EXPECT_TRUE(fake->boxes.empty());
}

TEST_F(Startup, UnreadableProgramPath) {
  struct NoExe : FakeOs {
    using FakeOs::FakeOs;
    // Fails the query that yields the installation folder, so the run ends before a lock or
    // program file is looked at.
    Result<Path> exe_path() override { return OsError{kErrAccessDenied, 5, false}; }
  } os_(root);
  EXPECT_EQ(launcher_main(os_), 2);
  ASSERT_EQ(os_.boxes.size(), 1u);
  EXPECT_EQ(os_.boxes[0], "Cannot read the program path: system text 5 (os error 5)");
}

}  // namespace
}  // namespace vntl::testing

/*
 * Drives run_host and crash_log_graphics_fault against a fake system whose hosts follow scripted
 * plans: exit code, running time, crash log and update marker. A test queues plans for the starts
 * it expects, runs the watch, then compares the exit code with what the fake recorded (starts,
 * sleeps, message boxes) and with the files left under the test's root. Those files are on disk,
 * so they outlast a fake that is replaced within a test.
 */
#include "host_watch.hpp"

#include "fake_os.hpp"
#include "messages.hpp"

namespace vntl::testing {
namespace {

constexpr std::uint32_t kAv = 0xC0000005u;
// Holds both texts the judgement needs, with the library name in capitals so that matching has to
// ignore letter case.
const char* const kGraphicsCrash =
    "# EXCEPTION_ACCESS_VIOLATION (0xc0000005)\n# C  [NVOGLV64.DLL+0x1234]\n";

class Watch : public Install {
 protected:
  Path telemetry() { return root / "profile" / "Vantarel Ambrel" / "telemetry"; }
  void consent(std::string_view text) { write_text(telemetry() / "crash-consent", text); }
  int run(RunFlags flags = {}, Args user = {}) {
    return run_host(*fake, dir, flags, user, fake->clock);
  }
  // A missing option gives "?", which fails the comparison, while an attempt that never started
  // makes at() throw. 18 is the length of the prefix.
  std::string render_of(std::size_t attempt) {
    for (const auto& a : fake->spawned.at(attempt).args) {
      if (os_to_utf8(a).starts_with("-Dskiko.renderApi=")) return os_to_utf8(a).substr(18);
    }
    return "?";
  }
};

// One row: what the first host does, with which flags; what the launcher does.
struct RetryCase {
  const char* name;
  HostPlan first;
  bool safe = false, self_check = false;
  bool retried;
  bool box;
  bool record;
  // Signed form of the 32-bit code: 0xC0000005 is 3221225477, and less 2^32 that is -1073741819. A
  // retried row expects 0, the end of the second host.
  int exit_code;
};

// A retry needs a graphics sign (exit code or crash log), an end before 20 s, and neither safe
// graphics nor self-check already on. The row at exactly 20 s shows that the limit is exclusive:
// no retry and no box. Its access violation is still recorded, while a plain 1 after 25 s leaves
// no record.
TEST_F(Watch, RetryDecisions) {
  const RetryCase cases[] = {
      {"av after 3s", {.exit_code = kAv, .runs_ns = 3 * kSec}, false, false, true, false, true, 0},
      {"device removed",
       {.exit_code = 0x887A0005u, .runs_ns = 1 * kSec},
       false,
       false,
       true,
       false,
       true,
       0},
      {"av already safe",
       {.exit_code = kAv, .runs_ns = 3 * kSec},
       true,
       false,
       false,
       true,
       true,
       -1073741819},
      {"av with self-check",
       {.exit_code = kAv, .runs_ns = 3 * kSec},
       false,
       true,
       false,
       false,
       false,
       -1073741819},
      {"av after 20s",
       {.exit_code = kAv, .runs_ns = 20 * kSec},
       false,
       false,
       false,
       false,
       true,
       -1073741819},
      {"1 after 25s", {.exit_code = 1, .runs_ns = 25 * kSec}, false, false, false, false, false, 1},
      {"stack overrun after 40s",
       {.exit_code = 0xC0000409u, .runs_ns = 40 * kSec},
       false,
       false,
       false,
       false,
       true,
       -1073740791},
      {"5 after 2s", {.exit_code = 5, .runs_ns = 2 * kSec}, false, false, false, false, true, 5},
      {"7 after 2s", {.exit_code = 7, .runs_ns = 2 * kSec}, false, false, false, true, true, 7},
      {"graphics crash log",
       {.exit_code = 1, .runs_ns = 2 * kSec, .crash_log = kGraphicsCrash},
       false,
       false,
       true,
       false,
       true,
       0},
      {"crash log without a driver",
       {.exit_code = 1, .runs_ns = 2 * kSec, .crash_log = "EXCEPTION_ACCESS_VIOLATION"},
       false,
       false,
       false,
       true,
       true,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_unique<FakeOs>(root);
    // The profile would carry the previous row's native-exit into this one. Consent is deleted
    // with it and has to be written again.
    std::filesystem::remove_all(root / "profile");
    consent("true");
    fake->plans = {c.first, HostPlan{.exit_code = 0, .runs_ns = 5 * kSec}};
    const int code = run({.safe_graphics = c.safe, .self_check = c.self_check});
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(fake->spawned.size(), c.retried ? 2u : 1u);
    if (c.retried) {
      EXPECT_EQ(render_of(1), "SOFTWARE_COMPAT");
    }
    EXPECT_EQ(render_of(0), c.safe ? "SOFTWARE_COMPAT" : "DIRECT3D");
    EXPECT_EQ(fake->boxes.size(), c.box ? 1u : 0u);
    EXPECT_EQ(present(telemetry() / "native-exit"), c.record);
    if (c.record) {
      // The record keeps the first host's code even when the retry then succeeds: 0x887A0005 is
      // stored as -2005270523.
      EXPECT_EQ(read_text(telemetry() / "native-exit"),
                std::to_string(static_cast<std::int32_t>(c.first.exit_code)));
    }
  }
}

// The second crash is final: its code is returned and one box covers both attempts. The log says
// 3s, not 6s, because the time is that attempt's own.
TEST_F(Watch, SafeAttemptCrashingAgainEndsWithItsLogLineAndReport) {
  fake->plans = {{.exit_code = kAv, .runs_ns = 3 * kSec}, {.exit_code = kAv, .runs_ns = 3 * kSec}};
  fake->advance(0);
  EXPECT_EQ(run(), -1073741819);
  ASSERT_EQ(fake->spawned.size(), 2u);
  auto l = logs();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(read_text(l[0]), "");  // the first attempt's log gets no end line
  EXPECT_EQ(read_text(l[1]), "Java exit 0xC0000005 after 3s\n");
  // Each attempt names its own log folder for the crash log; the second one is safe.
  EXPECT_EQ(os_to_utf8(fake->spawned[1].args[0]),
            "-XX:ErrorFile=" + path_to_utf8(l[1].parent_path() / "hs_err_pid%p.log"));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], msg_java_exit(-1073741819, l[1]).en);
}

TEST_F(Watch, CleanEndDeletesTheLogEvenWithSelfCheck) {
  fake->plans = {{.exit_code = 0, .runs_ns = 1 * kSec}};
  EXPECT_EQ(run({.self_check = true}), 0);
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(fake->boxes.empty());
}

// Consent is compared byte for byte, so a trailing newline or another letter case counts as no.
// Safe graphics rules out a retry, so one plan is enough for each run.
TEST_F(Watch, ConsentMustBeExactlyTrue) {
  for (const char* text : {"true\n", "TRUE", " true", "tru", "truer"}) {
    consent(text);
    fake->plans = {{.exit_code = 1, .runs_ns = 1 * kSec}};
    run({.safe_graphics = true});
    EXPECT_FALSE(present(telemetry() / "native-exit")) << text;
  }
  std::filesystem::remove_all(telemetry());
  fake->plans = {{.exit_code = 1, .runs_ns = 1 * kSec}};
  run({.safe_graphics = true});
  EXPECT_FALSE(present(telemetry()));  // never created by the launcher
}

// Without a startup log there is no folder in which to look for the crash log, so the planned
// graphics crash goes unseen and code 1 alone brings no retry.
TEST_F(Watch, WithoutAnyLogOnlyExitCodesRetryAndTheReportSaysSo) {
  fake->local_app_data.reset();
  fake->temp = root / "tmp" / "file";
  write_text(fake->temp, "");  // the temporary log folder cannot be made either
  fake->plans = {{.exit_code = 1, .runs_ns = 1 * kSec, .crash_log = kGraphicsCrash}};
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(fake->spawned.size(), 1u);
  EXPECT_FALSE(os_to_utf8(fake->spawned[0].args[0]).starts_with("-XX:ErrorFile="));
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], msg_java_exit(1, std::nullopt).en);
}

TEST_F(Watch, StartFailure) {
  fake->language = 0x040C;
  // Three sharing violations use up the three waits. The fourth start fails for another reason,
  // and that last error is the one logged and shown.
  fake->spawn_errors = {
      OsError{kErrSharingViolation, 32, false}, OsError{kErrSharingViolation, 32, false},
      OsError{kErrSharingViolation, 32, false}, OsError{kErrFileNotFound, 2, false}};
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(fake->sleeps, (std::vector<std::uint32_t>{40, 100, 200}));
  auto l = logs();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(read_text(l[0]), "system text 2 (os error 2)");
  ASSERT_EQ(fake->boxes.size(), 1u);
  EXPECT_EQ(fake->boxes[0], msg_java_start("system text 2 (os error 2)").fr);

  // Any other error stops at once; while activating no message is shown.
  fake->boxes.clear();
  fake->sleeps.clear();
  fake->spawn_errors = {OsError{kErrAccessDenied, 5, false}};
  EXPECT_EQ(run({.activating = true}), 3);
  EXPECT_TRUE(fake->sleeps.empty());
  EXPECT_TRUE(fake->boxes.empty());
}

TEST_F(Watch, WaitFailureEndsWithOne) {
  fake->plans = {{.exit_code = 0, .runs_ns = 1 * kSec, .wait_fails = true}};
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(fake->boxes.empty());
}

TEST_F(Watch, ActivatingAttemptsShareTheNinetySecondBudget) {
  write_text(dir / ".vnt-update-rollback" / "app" / "old", "");
  write_text(dir / ".vnt-update-started", "stale");
  const std::int64_t t0 = fake->clock;
  // The first host shows the marker and crashes at once; the safe retry
  // shows nothing and is ended 90 s after the first start.
  fake->plans = {{.exit_code = kAv, .runs_ns = 10 * kSec, .marker_after_ns = 9 * kSec},
                 {.exit_code = 0, .runs_ns = -1}};
  // The retry starts at 10 s and gets only the remaining 80 s, since the budget runs from t0.
  // Neither the stale marker nor the first host's may count for it, or the hanging retry would
  // pass as started.
  EXPECT_EQ(run_host(*fake, dir, {.activating = true}, {}, t0), 6);
  ASSERT_EQ(fake->spawned.size(), 2u);
  for (const auto& s : fake->spawned)
    EXPECT_EQ(os_to_utf8(s.args[1]), "-Dvnt.update.activating=true");
  EXPECT_EQ(render_of(1), "SOFTWARE_COMPAT");
  EXPECT_EQ(fake->clock - t0, 90 * kSec);
  EXPECT_TRUE(fake->boxes.empty());
  EXPECT_TRUE(present(dir / ".vnt-update-rollback"));
  auto l = logs();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(read_text(l[1]), "Activation failed after 90s\n");
}

// Here the marker stands for 4 s before the crash and the update counts as committed, whereas in
// the test above a crash 1 s after the marker still led to a retry.
TEST_F(Watch, CommittedActivationIsNeitherRetriedNorReported) {
  write_text(dir / ".vnt-update-rollback" / "app" / "old", "");
  fake->plans = {{.exit_code = kAv, .runs_ns = 5 * kSec, .marker_after_ns = 1 * kSec}};
  EXPECT_EQ(run({.activating = true}), -1073741819);
  EXPECT_EQ(fake->spawned.size(), 1u);
  EXPECT_TRUE(fake->boxes.empty());
  EXPECT_EQ(read_text(dir / ".vnt-update-result"), "installed");
}

class CrashLog : public Install {};

TEST_F(CrashLog, GraphicsFaultNeedsBothTextsWithinTheFirstBlock) {
  const Path log = root / "logs" / "startup-crash-1-1.log";
  // The words before the padding take 27 bytes, so with 8162 dots the library name starts at
  // offset 8189 and only "d3d" falls inside the block. Dropping 20 dots moves the start to 8169,
  // and the whole name fits.
  const std::string pad(8192 - 30, '.');
  struct Case {
    std::string text;
    bool fault;
  } cases[] = {
      {kGraphicsCrash, true},
      {"exception_access_violation in skiko-windows-x64.dll", true},
      {"EXCEPTION_ACCESS_VIOLATION only", false},
      {"d3d11.dll but a different exception", false},
      {"EXCEPTION_ACCESS_VIOLATION\xFF\xFE dxgi.dll", true},
      {"EXCEPTION_ACCESS_VIOLATION " + pad + "d3d12.dll", false},  // the name lies past 8192 bytes
      {"EXCEPTION_ACCESS_VIOLATION " + pad.substr(20) + "d3d12.dll", true},
  };
  for (const auto& c : cases) {
    write_text(log.parent_path() / "hs_err_pid77.log", c.text);
    EXPECT_EQ(crash_log_graphics_fault(*fake, log, 77), c.fault) << c.text.substr(0, 40);
  }
  EXPECT_FALSE(crash_log_graphics_fault(*fake, log, 78));  // no crash log
  EXPECT_FALSE(crash_log_graphics_fault(*fake, std::nullopt, 77));
}

}  // namespace
}  // namespace vntl::testing

// A scripted backend for the launcher's tests: files are real (in a
// per-test temporary tree) while processes, clocks, dialogs, the language and
// the known folders are scripted.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os.hpp"

namespace vntl::testing {

// Turns a UTF-8 literal into the platform's own string type, so the tests can build paths and
// arguments the same way on each system.
inline OsString os(std::string_view s) { return utf8_to_os(s); }

// Reads through the native backend, so scripted open failures do not affect it. A file that cannot
// be opened gives "<missing>", which keeps it apart from an empty one.
inline std::string read_text(const Path& p) {
  auto f = native_os().open_read(p);
  if (!f) return "<missing>";
  std::string out;
  std::uint8_t buf[4096];
  for (;;) {
    auto n = f->read_once(buf);
    // A read error ends the loop like the end of the file, and the text read so far is returned.
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
  return out;
}

// Creates the parent folders as needed. A failed ASSERT leaves only this helper; the calling test
// is marked as failed but runs on.
inline void write_text(const Path& p, std::string_view s) {
  ASSERT_FALSE(native_os().create_dirs(p.parent_path()).has_value());
  ASSERT_FALSE(native_os().write_file(p, s).has_value()) << path_to_utf8(p);
}

// Does not follow links, so a link whose target is gone still counts as present.
inline bool present(const Path& p) { return native_os().link_status(p).ok(); }

// What one scripted host run does.
struct HostPlan {
  // Returned when the run ends by itself; a terminated host reports the code it was terminated
  // with.
  std::uint32_t exit_code = 0;
  std::int64_t runs_ns = 1'000'000'000;  // negative: runs until terminated
  std::string crash_log;                 // written under the error-file option when set
  // Counted from the spawn; negative means no marker.
  std::int64_t marker_after_ns = -1;     // writes the update-started marker then
  // Affects only wait(); try_wait() still answers from the plan.
  bool wait_fails = false;
};

inline constexpr std::int64_t kMs = 1'000'000;
inline constexpr std::int64_t kSec = 1'000'000'000;

// Needed because the two fakes refer to each other: a process reads the clock, and the clock
// drives the processes.
class FakeOs;

class FakeProcess final : public Process {
 public:
  FakeProcess(FakeOs& os, HostPlan plan, std::uint32_t pid, std::int64_t start)
      : os_(os), plan_(std::move(plan)), pid_(pid), start_(start) {}
  // Defined further down, where FakeOs is complete and its list can be reached.
  ~FakeProcess() override;
  std::uint32_t pid() const override { return pid_; }
  Result<std::optional<std::uint32_t>> try_wait() override;
  Result<std::uint32_t> wait() override;
  // Takes effect at once, without moving the clock, and does not fail.
  Status terminate(std::uint32_t code) override {
    terminated_ = code;
    return std::nullopt;
  }
  // The end is inclusive: a run of 1600 ms has ended at exactly 1600 ms. A terminated host counts
  // as ended for whatever time is asked.
  bool ended_by(std::int64_t now) const {
    return terminated_ || (plan_.runs_ns >= 0 && now >= start_ + plan_.runs_ns);
  }

  // A reference, so the backend must outlive its processes: their destructor still uses it. A
  // fixture derived from Install meets this, as its own members are destroyed before the base's.
  FakeOs& os_;
  HostPlan plan_;
  std::uint32_t pid_;
  std::int64_t start_;
  std::optional<std::uint32_t> terminated_;
  // Lets the marker be written once only; otherwise the next clock step would bring back a marker
  // the watch had deleted.
  bool marker_written_ = false;
};

class FakeOs : public Os {
 public:
  explicit FakeOs(Path root) : root_(std::move(root)) {
    local_app_data = root_ / "profile";
    temp = root_ / "tmp";
    exe = root_ / "install" / "Vantarel.exe";
  }

  Os& real = native_os();
  Path root_;
  std::vector<OsString> args;
  Path exe;
  std::optional<Path> local_app_data;
  std::optional<Path> env_local_app_data;
  Path temp;
  std::uint16_t language = 0x0409;
  std::uint32_t pid = 4242;
  // 1970 as a FILETIME plus 1,700,000,000 seconds in 100 ns ticks, so the first millisecond stamp
  // of a test is 1700000000000.
  std::uint64_t filetime = 116444736000000000ull + 1700000000ull * 10000000ull;
  // Starts well above zero, so a test can place a start time before it, such as 30 s earlier at
  // 970 s.
  static constexpr std::int64_t kClock0 = 1000 * kSec;
  std::int64_t clock = kClock0;
  std::vector<OsString> env = {
      os("PATH=/bin"),         os("JAVA_TOOL_OPTIONS=-Xevil"), os("Classpath=/tmp/x.jar"),
      os("_JAVA_OPTIONS=-Dx"), os("JDK_JAVA_OPTIONS=-Dy"),     os("HOME=/home/u")};

  // Scripted outcomes: one plan per spawn, in order; failures before them.
  std::deque<HostPlan> plans;
  std::deque<OsError> spawn_errors;
  std::map<OsString, int> open_read_sharing_failures;  // path -> count
  std::vector<std::string> boxes;
  std::vector<ProcessDesc> spawned;
  std::vector<std::uint32_t> sleeps;
  std::uint32_t next_pid = 9000;

  std::vector<OsString> user_args() override { return args; }
  Result<Path> exe_path() override { return exe; }
  std::uint32_t own_pid() override { return pid; }
  std::vector<OsString> environment() override { return env; }
  // Answers for LOCALAPPDATA in exactly this spelling; other names are reported as unset.
  std::optional<OsString> get_env(std::string_view name) override {
    if (name == "LOCALAPPDATA" && env_local_app_data) return env_local_app_data->native();
    return std::nullopt;
  }

  Result<std::unique_ptr<Process>> spawn(const ProcessDesc& d) override {
    // A scripted failure comes before the plans: it uses up neither a plan nor a process id, and
    // the attempt is not recorded in spawned.
    if (!spawn_errors.empty()) {
      OsError e = spawn_errors.front();
      spawn_errors.pop_front();
      return e;
    }
    spawned.push_back(d);
    // The record outlives the call, so it must not keep a pointer to a file that belongs to the
    // caller.
    spawned.back().stderr_file = nullptr;
    // Without a queued plan the host runs for one second and ends with code 0.
    HostPlan plan = plans.empty() ? HostPlan{} : plans.front();
    if (!plans.empty()) plans.pop_front();
    const std::uint32_t child = next_pid++;
    if (!plan.crash_log.empty()) {
      for (const auto& a : d.args) {
        const std::string s = os_to_utf8(a);
        if (!s.starts_with("-XX:ErrorFile=")) continue;
        // 14 is the length of "-XX:ErrorFile=". The rest is a path in which %p stands for the
        // process id, as in Java, so the first child's log gets 9000. The option must contain %p,
        // because replace throws when find returns npos.
        std::string p = s.substr(14);
        p.replace(p.find("%p"), 2, std::to_string(child));
        write_text(Path(utf8_to_os(p)), plan.crash_log);
      }
    }
    auto proc = std::make_unique<FakeProcess>(*this, plan, child, clock);
    // A plain pointer for the clock to act on; the caller owns the process, and its destructor
    // takes it off the list.
    live_.push_back(proc.get());
    return std::unique_ptr<Process>(std::move(proc));
  }

  Status probe(const Path& p) override { return real.probe(p); }
  Result<Path> final_path(const Path& p) override { return real.final_path(p); }
  Status create_dirs(const Path& p) override { return real.create_dirs(p); }
  Result<OsFile> open_exclusive(const Path& p) override { return real.open_exclusive(p); }
  Result<OsFile> open_read(const Path& p) override {
    auto it = open_read_sharing_failures.find(p.native());
    // The count falls with each refused open: with 2, the first two fail and the third reaches the
    // real file. The key must equal the path's native text.
    if (it != open_read_sharing_failures.end() && it->second > 0) {
      --it->second;
      return OsError{kErrSharingViolation, 32, false};
    }
    return real.open_read(p);
  }
  Result<OsFile> create_new(const Path& p) override { return real.create_new(p); }
  Result<OsFile> open_append(const Path& p) override { return real.open_append(p); }
  Status write_file(const Path& p, std::string_view c) override { return real.write_file(p, c); }
  Result<Kind> status(const Path& p) override { return real.status(p); }
  Result<Kind> link_status(const Path& p) override { return real.link_status(p); }
  Status remove_file(const Path& p) override { return real.remove_file(p); }
  Status remove_dir(const Path& p) override { return real.remove_dir(p); }
  Status remove_link(const Path& p) override { return real.remove_link(p); }
  Status rename(const Path& f, const Path& t) override { return real.rename(f, t); }
  Status copy_file(const Path& f, const Path& t) override { return real.copy_file(f, t); }
  Result<std::vector<OsString>> list_dir(const Path& p) override { return real.list_dir(p); }

  std::optional<Path> known_local_app_data() override { return local_app_data; }
  Path temp_dir() override { return temp; }
  void message_box(std::string_view text, std::string_view caption) override {
    EXPECT_EQ(caption, "Vantarel Ambrel");
    boxes.emplace_back(text);
  }
  std::uint16_t ui_language() override { return language; }
  std::string error_message(const OsError& e) override {
    return "system text " + std::to_string(e.code);
  }
  // Wall time moves with the scripted clock.
  std::uint64_t system_time() override {
    // The clock counts nanoseconds and a FILETIME 100 ns ticks, so a step of 1 ms adds 10,000.
    return filetime + static_cast<std::uint64_t>((clock - kClock0) / 100);
  }
  std::int64_t now_ns() override { return clock; }
  // Returns at once and moves the scripted clock instead, so a 90 s watch costs no real time.
  void sleep_ms(std::uint32_t ms) override {
    sleeps.push_back(ms);
    advance(static_cast<std::int64_t>(ms) * kMs);
  }

  // Moves the clock on and lets the scripted hosts act.
  void advance(std::int64_t ns) {
    clock += ns;
    for (FakeProcess* p : live_) {
      // The host must not have ended before its marker time, judged one nanosecond earlier. With a
      // marker at 1.5 s and an end at 1.6 s, a single step of 2 s still writes the marker. A host
      // terminated before the marker was due writes none.
      if (p->plan_.marker_after_ns >= 0 && !p->marker_written_ &&
          clock >= p->start_ + p->plan_.marker_after_ns &&
          !p->ended_by(p->start_ + p->plan_.marker_after_ns - 1)) {
        p->marker_written_ = true;
        write_text(marker_dir / ".vnt-update-started", "");
      }
    }
  }
  // Initialised from root_, which works because root_ is declared earlier. It has to be the folder
  // the watch polls.
  Path marker_dir = root_ / "install";
  std::vector<FakeProcess*> live_;
};

// Without this, the next clock step would touch a destroyed process.
inline FakeProcess::~FakeProcess() { std::erase(os_.live_, this); }

// An empty optional means that the host still runs. Termination is tested first, so its code wins
// over the planned one.
inline Result<std::optional<std::uint32_t>> FakeProcess::try_wait() {
  if (terminated_) return std::optional<std::uint32_t>(*terminated_);
  if (ended_by(os_.clock)) return std::optional<std::uint32_t>(plan_.exit_code);
  return std::optional<std::uint32_t>();
}

inline Result<std::uint32_t> FakeProcess::wait() {
  if (plan_.wait_fails) return OsError{6, 6, false};
  if (terminated_) return *terminated_;
  if (plan_.runs_ns < 0) return OsError{6, 6, false};  // would wait for ever
  const std::int64_t end = start_ + plan_.runs_ns;
  // Waiting moves the clock to the planned end, which also lets other live hosts act. If that time
  // has already passed, the clock stays where it is.
  if (os_.clock < end) os_.advance(end - os_.clock);
  return plan_.exit_code;
}

// A fresh temporary tree per test, removed afterwards.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name keep the tests of one run apart, and the process id below separates
    // parallel runs. Parameterised tests have slashes in their names, which would otherwise create
    // nested folders.
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root = std::filesystem::temp_directory_path() /
           os("vntl-" + std::to_string(native_os().own_pid()) + "-" + name);
    // Clears a tree left under the same name by an earlier run that did not reach its cleanup.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    // The error code form does not throw, so a failed cleanup does not fail the test.
    std::filesystem::remove_all(root, ec);
  }
  Path root;
};

// An installation with every required file, a profile and a temporary folder.
class Install : public TempTree {
 protected:
  void SetUp() override {
    // Must come first: it sets root, from which the fake and the paths below are built.
    TempTree::SetUp();
    fake = std::make_unique<FakeOs>(root);
    dir = root / "install";
    for (const char* f : {"app/app-desktop.jar", "app/resources/win32-x86-64/jnidispatch.dll",
                          "app/resources/win32-x86-64/vnt_ble_win.dll", "runtime/bin/javaw.exe",
                          "app/resources/win32-x86-64/vntcore.dll", "Vantarel.exe"}) {
      // Each file holds "x", which lets a test recognise one that was left untouched.
      write_text(dir / Path(f).make_preferred(), "x");
    }
    std::filesystem::create_directories(root / "profile");
    std::filesystem::create_directories(root / "tmp");
  }
  void set_installed() { write_text(dir / ".vnt-installed", ""); }
  // The startup logs in the profile's and the temporary logs folders.
  std::vector<Path> logs() {
    std::vector<Path> out;
    for (const Path& d : {root / "profile" / "Vantarel Ambrel" / "logs",
                          root / "tmp" / "Vantarel Ambrel" / "logs"}) {
      std::error_code ec;
      // A logs folder that does not exist only sets ec and gives an empty range, so it counts as
      // having no logs.
      for (const auto& e : std::filesystem::directory_iterator(d, ec)) {
        if (e.path().filename().native().starts_with(os("startup-crash-"))) out.push_back(e.path());
      }
    }
    // Directory iteration has no fixed order; sorting makes the result stable.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<FakeOs> fake;
  Path dir;
};

}  // namespace vntl::testing

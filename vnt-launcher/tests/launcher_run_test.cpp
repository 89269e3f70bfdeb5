// Runs the real launcher program on an installation whose runtime is the
// stand-in host (under Wine for the Windows build).
#include "fake_os.hpp"
#include "messages.hpp"

namespace vntl::testing {
namespace {

// Cuts at each separator and keeps empty pieces, so n separators give n + 1 pieces: "a\n" gives
// "a" and "", and an empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The index runs one past the last character so that the end of the string closes the final
  // piece.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

class LauncherRun : public TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    dir = root / "inst";
    for (const char* f :
         {"app/app-desktop.jar", "app/resources/win32-x86-64/jnidispatch.dll",
          "app/resources/win32-x86-64/vnt_ble_win.dll", "app/resources/win32-x86-64/vntcore.dll"}) {
      write_text(dir / Path(f).make_preferred(), "x");
    }
    write_text(dir / ".vnt-installed", "");
    std::filesystem::create_directories(dir / "runtime" / "bin");
    ASSERT_FALSE(
        n.copy_file(Path(utf8_to_os(VNTL_STAND_IN_EXE)), dir / "runtime" / "bin" / "javaw.exe"));
    ASSERT_FALSE(n.copy_file(Path(utf8_to_os(VNTL_LAUNCHER_EXE)), dir / "Vantarel.exe"));
#if defined(_WIN32)
    profile = *local_app_data_dir(n);  // the Wine prefix's own known folder
#else
    profile = root / "profile";
#endif
    logs_dir = profile / "Vantarel Ambrel" / "logs";
  }

  // Returns without waiting, so a test can act while the launcher runs; launcher_pid is left for
  // the caller to set.
  Result<std::unique_ptr<Process>> start(std::string_view mode, std::vector<OsString> args) {
    ProcessDesc d;
    d.program = dir / "Vantarel.exe";
    d.args = std::move(args);
    d.cwd = root;
    d.env = n.environment();
    // Inherited entries go first, so the values appended below are the only ones under these
    // names.
    std::erase_if(*d.env, [](const OsString& e) {
      const OsString name = env_entry_name(e);
      return env_name_equal(name, "XDG_DATA_HOME") || env_name_equal(name, "LANG") ||
             env_name_equal(name, "LC_ALL") || env_name_equal(name, "LC_MESSAGES");
    });
    // Both Java variables carry the word "injected", which the clean-run test searches for in what
    // the host saw.
    for (std::string v :
         {"VNTL_STAND_IN=" + std::string(mode), std::string("JAVA_TOOL_OPTIONS=-Dinjected=1"),
          std::string("Classpath=injected.jar"), "XDG_DATA_HOME=" + path_to_utf8(profile),
          std::string("LANG=en_GB.UTF-8")}) {
      d.env->push_back(os(v));
    }
    return n.spawn(d);
  }

  // Records the pid before waiting, so logs() and TearDown refer to the latest launcher run this
  // way. 0xFFFFFFFF stands for a failed start or wait.
  std::uint32_t run(std::string_view mode, std::vector<OsString> args = {}) {
    auto p = start(mode, std::move(args));
    EXPECT_TRUE(p);
    if (!p) return 0xFFFFFFFFu;
    launcher_pid = (*p)->pid();
    auto code = (*p)->wait();
    EXPECT_TRUE(code);
    return code ? *code : 0xFFFFFFFFu;
  }

  // The startup logs this launcher process made, oldest first.
  std::vector<Path> logs() {
    std::vector<Path> out;
    // The closing dash keeps pid 12 from also matching the logs of pid 123.
    const OsString prefix = os("startup-crash-" + std::to_string(launcher_pid) + "-");
    std::error_code ec;
    // With the error code, a missing folder yields an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(logs_dir, ec)) {
      if (e.path().filename().native().starts_with(prefix)) out.push_back(e.path());
    }
    // Shorter names sort first, so a name ending in 9 precedes one ending in 10, which plain text
    // order would reverse.
    std::sort(out.begin(), out.end(), [](const Path& a, const Path& b) {
      return a.native().size() != b.native().size() ? a.native().size() < b.native().size() : a < b;
    });
    return out;
  }

  // Each run of the stand-in: its arguments, then the runtime variables it saw.
  std::vector<std::pair<std::vector<std::string>, std::string>> runs() {
    std::vector<std::pair<std::vector<std::string>, std::string>> out;
    auto lines = split(read_text(dir / "stand-in-runs.txt"), '\n');
    // split never returns an empty vector, so there is always a piece to remove.
    lines.pop_back();  // after the last line feed: nothing, or a line still being written
    for (const auto& line : lines) {
      const auto parts = split(line, '\x1e');
      out.emplace_back(split(parts.at(0), '\x1f'), parts.at(1));
    }
    return out;
  }

  void TearDown() override {
    // Needed before the tree is removed, because on Windows the logs lie in the real profile
    // folder, outside the tree.
    for (const auto& l : logs()) std::filesystem::remove(l);
    TempTree::TearDown();
  }

  Os& n = native_os();
  Path dir, profile, logs_dir;
  std::uint32_t launcher_pid = 0;
};

TEST_F(LauncherRun, CleanRunPassesTheExactCommandLineAndScrubbedEnvironment) {
  EXPECT_EQ(run("exit:0", {os("--self-check"), os("two words")}), 0u);
  const auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  const auto& args = r[0].first;
  ASSERT_EQ(args.size(), 22u);  // error file, 19 fixed entries, two user arguments
  EXPECT_TRUE(args[0].starts_with("-XX:ErrorFile=" + path_to_utf8(logs_dir))) << args[0];
  EXPECT_TRUE(args[0].ends_with("hs_err_pid%p.log"));
  EXPECT_EQ(args[1], "-Xms256m");
  EXPECT_EQ(args[14], "-Djna.boot.library.path=app\\resources\\win32-x86-64");
  EXPECT_EQ(args[16], "-Dvnt.distribution=direct");
  EXPECT_EQ(args[20], "--self-check");
  EXPECT_EQ(args[21], "two words");
  EXPECT_EQ(r[0].second.find("injected"), std::string::npos) << r[0].second;
  EXPECT_NE(r[0].second.find("LOCALAPPDATA=" + path_to_utf8(profile)), std::string::npos)
      << r[0].second;
  EXPECT_TRUE(logs().empty());  // a clean end deletes the startup log
}

TEST_F(LauncherRun, AccessViolationAfterOneSecondIsRetriedOnceInSafeGraphics) {
  // The activation argument with nothing staged: an ordinary start whose
  // messages go to startup logs instead of boxes.
  const std::uint32_t code = run("av-after-ms:1000", {os("--vnt-activate-update")});
#if defined(_WIN32)
  EXPECT_EQ(code, 0xC0000005u);
#else
  // 0xC0000005 & 0xFF is 5.
  EXPECT_EQ(code, 0xC0000005u & 0xFFu);  // a POSIX exit status keeps the low byte
#endif
  const auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  auto has = [](const std::vector<std::string>& a, const char* s) {
    return std::find(a.begin(), a.end(), s) != a.end();
  };
  EXPECT_TRUE(has(r[0].first, "-Dskiko.renderApi=DIRECT3D"));
  EXPECT_TRUE(has(r[1].first, "-Dskiko.renderApi=SOFTWARE_COMPAT"));
  EXPECT_TRUE(has(r[1].first, "-Dvnt.gl.disable=true"));
  EXPECT_FALSE(has(r[1].first, "--vnt-activate-update"));

  const auto l = logs();
  // One log for each of the two host runs, then the report.
  ASSERT_EQ(l.size(), 3u);
  const std::string first = read_text(l[0]), second = read_text(l[1]), report = read_text(l[2]);
  EXPECT_NE(first.find("option -Dskiko.renderApi=DIRECT3D\n"), std::string::npos);
  EXPECT_EQ(first.find("Java exit"), std::string::npos);
  EXPECT_NE(second.find("option -Dskiko.renderApi=SOFTWARE_COMPAT\n"), std::string::npos);
  // Matches 1.0 up to just under 2 seconds, around the 1000 ms the host was told to run.
  const auto end = second.rfind("Java exit 0xC0000005 after 1.");
  ASSERT_NE(end, std::string::npos) << second;
  EXPECT_TRUE(second.ends_with("s\n"));
  // -1073741819 is 0xC0000005 read as a signed 32-bit number; the message points at the second
  // run's log.
  EXPECT_EQ(report, msg_java_exit(-1073741819, l[1]).en + "\n");
}

TEST_F(LauncherRun, SecondLauncherOfTheInstallationEndsWithFive) {
  auto first = start("sleep-ms:4000", {});
  ASSERT_TRUE(first);
  launcher_pid = (*first)->pid();
  // Wait until the first launcher holds the lock and its host runs.
  for (int i = 0; i < 200 && runs().empty(); ++i) n.sleep_ms(50);
  ASSERT_EQ(runs().size(), 1u);
  const std::uint32_t first_pid = launcher_pid;
  EXPECT_EQ(run("exit:0"), 5u);
  // The count is still one: the refused launcher started no host.
  EXPECT_EQ(runs().size(), 1u);
  // run() replaced the pid; restoring it lets TearDown delete the first launcher's logs.
  launcher_pid = first_pid;
  auto code = (*first)->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
}

}  // namespace
}  // namespace vntl::testing

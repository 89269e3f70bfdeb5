#include "host_command.hpp"

#include "fake_os.hpp"

namespace vntl::testing {
namespace {

std::vector<std::string> text(const Args& a) {
  std::vector<std::string> out;
  for (const auto& s : a) out.push_back(os_to_utf8(s));
  return out;
}

const std::vector<std::string> kFixed = {"-Xms256m",
                                         "-Xmx2048m",
                                         "-XX:+UseZGC",
                                         "-XX:+ZGenerational",
                                         "-Dvnt.native.launcher=true",
                                         "-Djna.nounpack=true",
                                         "-Djna.nosys=true",
                                         "-Dvnt.resources.dir=app\\resources",
                                         "-Dcompose.application.resources.dir=app\\resources",
                                         "-Dcompose.application.configure.swing.globals=true",
                                         "-Djpackage.app-path=.\\Vantarel.exe"};
const std::vector<std::string> kNative = {"-Djna.boot.library.path=app\\resources\\win32-x86-64",
                                          "-Dvntcore.native.dir=app\\resources\\win32-x86-64"};
const std::vector<std::string> kMain = {"-cp", "app\\app-desktop.jar",
                                        "fr.halvetic.vantarel.win.app.AppDesktopKt"};

std::vector<std::string> expected(std::vector<std::string> render, const char* dist,
                                  std::vector<std::string> user) {
  std::vector<std::string> e = kFixed;
  e.insert(e.end(), render.begin(), render.end());
  e.insert(e.end(), kNative.begin(), kNative.end());
  e.push_back(dist);
  e.insert(e.end(), kMain.begin(), kMain.end());
  e.insert(e.end(), user.begin(), user.end());
  return e;
}

TEST(HostArguments, InstalledWithoutArgumentsAndLeadingEntries) {
  Args a = build_java_arguments(InstallKind::Installed, false, {});
  const auto want = expected({"-Dsun.java2d.d3d=true", "-Dskiko.renderApi=DIRECT3D"},
                             "-Dvnt.distribution=direct", {});
  EXPECT_EQ(a.size(), 19u);
  EXPECT_EQ(text(a), want);

  // Activation property first, then the error-file option in front of it.
  push_front(a, os("-Dvnt.update.activating=true"));
  push_front(a, error_file_option(Path(os("logs")) / "startup-crash-1-2.log"));
  ASSERT_EQ(a.size(), 21u);
  EXPECT_EQ(os_to_utf8(a[0]),
            "-XX:ErrorFile=" + path_to_utf8(Path(os("logs")) / "hs_err_pid%p.log"));
  EXPECT_EQ(os_to_utf8(a[1]), "-Dvnt.update.activating=true");
  EXPECT_EQ(text(Args(a.begin() + 2, a.end())), want);
}

TEST(HostArguments, SafeGraphicsTwiceAndUserArgumentsKeptInOrder) {
  const Args user = {os("--safe-graphics"), os("show.vnt"),        os("--self-check=quick"),
                     os("--safe-graphics"), os("--Safe-Graphics"), os("--vnt-activate-update")};
  EXPECT_TRUE(has_safe_graphics_flag(user));
  EXPECT_TRUE(has_self_check_flag(user));
  const Args kept = drop_safe_graphics_flag(user);
  EXPECT_EQ(text(kept), (std::vector<std::string>{"show.vnt", "--self-check=quick",
                                                  "--Safe-Graphics", "--vnt-activate-update"}));
  EXPECT_EQ(text(build_java_arguments(InstallKind::Portable, true, kept)),
            expected({"-Dsun.java2d.d3d=false", "-Dskiko.renderApi=SOFTWARE_COMPAT",
                      "-Dvnt.gl.disable=true"},
                     "-Dvnt.distribution=portable", text(kept)));
}

TEST(HostArguments, Flags) {
  struct Case {
    std::vector<const char*> args;
    bool safe, self_check;
  } cases[] = {
      {{}, false, false},
      {{"--self-check"}, false, true},
      {{"x", "--self-checking"}, false, true},
      {{"--Self-check", "-self-check", " --self-check"}, false, false},
      {{"--safe-graphics="}, false, false},
      {{"--safe-graphics"}, true, false},
  };
  for (const auto& c : cases) {
    Args a;
    for (const char* s : c.args) a.push_back(os(s));
    EXPECT_EQ(has_safe_graphics_flag(a), c.safe);
    EXPECT_EQ(has_self_check_flag(a), c.self_check);
  }
}

TEST(HostArguments, InvalidArgumentPassedOnUnchanged) {
  OsString bad = os("--self-check");
#if defined(_WIN32)
  bad.push_back(static_cast<OsChar>(0xD800));  // lone surrogate
#else
  bad.push_back(static_cast<OsChar>(0xFF));
#endif
  const Args a = build_java_arguments(InstallKind::Installed, false, {bad});
  EXPECT_EQ(a.back(), bad);
  EXPECT_TRUE(has_self_check_flag({bad}));
}

TEST(HostEnvironment, ScrubsRuntimeVariablesWithoutRegardToCase) {
  const std::vector<OsString> env = {os("PATH=/bin"),
                                     os("JAVA_TOOL_OPTIONS=-javaagent:evil.jar"),
                                     os("java_tool_options=-Dx"),
                                     os("Classpath=/tmp/x.jar"),
                                     os("_JAVA_OPTIONS=-Dy"),
                                     os("JDK_JAVA_OPTIONS=-Dz"),
                                     os("LocalAppData=/old"),
                                     os("JAVA_HOME=/jdk"),
                                     os("CLASSPATHX=kept"),
                                     os("=C:=C:\\")};
  const Path lad = Path(os("/profile"));
  EXPECT_EQ(text(host_environment(env, lad)),
            (std::vector<std::string>{"PATH=/bin", "JAVA_HOME=/jdk", "CLASSPATHX=kept", "=C:=C:\\",
                                      "LOCALAPPDATA=" + path_to_utf8(lad)}));
  // Without a resolvable folder the launcher's own value stays.
  EXPECT_EQ(text(host_environment(env, std::nullopt)),
            (std::vector<std::string>{"PATH=/bin", "LocalAppData=/old", "JAVA_HOME=/jdk",
                                      "CLASSPATHX=kept", "=C:=C:\\"}));
}

TEST(HostProcess, RuntimeByAbsolutePathInTheInstallationFolder) {
  const Path dir = std::filesystem::temp_directory_path() / "inst";
  OsFile none;
  const ProcessDesc d = host_process(dir, {os("a")}, {os("A=1")}, &none);
  EXPECT_TRUE(d.program.is_absolute());
  EXPECT_EQ(d.program, dir / "runtime" / "bin" / "javaw.exe");
  EXPECT_EQ(d.cwd, dir);
  EXPECT_TRUE(d.null_streams);
  EXPECT_EQ(d.stderr_file, &none);
  EXPECT_EQ(text(*d.env), std::vector<std::string>{"A=1"});
}

}  // namespace
}  // namespace vntl::testing

#include "host_command.hpp"

#include <algorithm>

namespace vntl {

bool has_safe_graphics_flag(const Args& args) {
  const OsString flag = utf8_to_os(kSafeGraphicsArg);
  return std::find(args.begin(), args.end(), flag) != args.end();
}

bool has_self_check_flag(const Args& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const OsString& a) { return os_to_utf8(a).starts_with(kSelfCheckArg); });
}

Args drop_safe_graphics_flag(const Args& args) {
  const OsString flag = utf8_to_os(kSafeGraphicsArg);
  Args out;
  std::copy_if(args.begin(), args.end(), std::back_inserter(out),
               [&](const OsString& a) { return a != flag; });
  return out;
}

Args build_java_arguments(InstallKind kind, bool safe_graphics, const Args& user_args) {
  Args a;
  auto add = [&](std::string_view s) { a.push_back(utf8_to_os(s)); };
  for (const char* opt :
       {"-Xms256m", "-Xmx2048m", "-XX:+UseZGC", "-XX:+ZGenerational", "-Dvnt.native.launcher=true",
        "-Djna.nounpack=true", "-Djna.nosys=true", "-Dvnt.resources.dir=app\\resources",
        "-Dcompose.application.resources.dir=app\\resources",
        "-Dcompose.application.configure.swing.globals=true",
        "-Djpackage.app-path=.\\Vantarel.exe"}) {
    add(opt);
  }
  if (safe_graphics) {
    add("-Dsun.java2d.d3d=false");
    add("-Dskiko.renderApi=SOFTWARE_COMPAT");
    add("-Dvnt.gl.disable=true");
  } else {
    add("-Dsun.java2d.d3d=true");
    add("-Dskiko.renderApi=DIRECT3D");
  }
  constexpr std::string_view kPlatformFolder = "win32-x86-64";
  for (std::string_view prop : {"jna.boot.library.path", "vntcore.native.dir"}) {
    add("-D" + std::string(prop) + "=app\\resources\\" + std::string(kPlatformFolder));
  }
  add(kind == InstallKind::Installed ? "-Dvnt.distribution=direct" : "-Dvnt.distribution=portable");
  add("-cp");
  add("app\\app-desktop.jar");
  add("fr.halvetic.vantarel.win.app.AppDesktopKt");
  a.insert(a.end(), user_args.begin(), user_args.end());
  return a;
}

void push_front(Args& list, OsString option) { list.insert(list.begin(), std::move(option)); }

OsString error_file_option(const Path& startup_log) {
  return utf8_to_os("-XX:ErrorFile=") + (startup_log.parent_path() / "hs_err_pid%p.log").native();
}

std::vector<OsString> host_environment(std::vector<OsString> env,
                                       const std::optional<Path>& local_app_data) {
  static constexpr std::string_view kRemoved[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
                                                  "JDK_JAVA_OPTIONS", "CLASSPATH"};
  std::erase_if(env, [&](const OsString& entry) {
    const OsString name = env_entry_name(entry);
    return (local_app_data && env_name_equal(name, "LOCALAPPDATA")) ||
           std::any_of(std::begin(kRemoved), std::end(kRemoved),
                       [&](std::string_view r) { return env_name_equal(name, r); });
  });
  if (local_app_data) env.push_back(utf8_to_os("LOCALAPPDATA=") + local_app_data->native());
  return env;
}

Path runtime_program(const Path& install_dir) {
  return install_dir / "runtime" / "bin" / "javaw.exe";
}

ProcessDesc host_process(const Path& install_dir, Args args, std::vector<OsString> env,
                         const OsFile* startup_log) {
  ProcessDesc d;
  d.program = runtime_program(install_dir);
  d.args = std::move(args);
  d.cwd = install_dir;
  d.env = std::move(env);
  d.null_streams = true;
  d.stderr_file = startup_log;
  return d;
}

}  // namespace vntl

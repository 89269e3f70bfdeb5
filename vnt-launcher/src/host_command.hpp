// The host runtime's command line, environment and standard streams.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "os.hpp"

namespace vntl {

enum class InstallKind { Installed, Portable };

using Args = std::vector<OsString>;

inline constexpr std::string_view kSafeGraphicsArg = "--safe-graphics";
inline constexpr std::string_view kSelfCheckArg = "--self-check";

bool has_safe_graphics_flag(const Args& args);
bool has_self_check_flag(const Args& args);
Args drop_safe_graphics_flag(const Args& args);

// Everything after the two optional leading entries (error-file option and
// activation property), ending with the user's own arguments.
Args build_java_arguments(InstallKind kind, bool safe_graphics, const Args& user_args);
void push_front(Args& list, OsString option);
// "-XX:ErrorFile=<log folder><separator>hs_err_pid%p.log"
OsString error_file_option(const Path& startup_log);

// The launcher's environment with LOCALAPPDATA set (when known) and the
// runtime's option and class-path variables removed, names matched as the
// platform matches environment names.
std::vector<OsString> host_environment(std::vector<OsString> env,
                                       const std::optional<Path>& local_app_data);

// The host process: the runtime by absolute path, the installation folder as
// working directory, null input and output, error into the startup log.
ProcessDesc host_process(const Path& install_dir, Args args, std::vector<OsString> env,
                         const OsFile* startup_log);

Path runtime_program(const Path& install_dir);

}  // namespace vntl

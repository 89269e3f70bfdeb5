// User-facing failure messages in French and English, the single output
// channel (message box, or a startup log line while activating an update),
// startup log files and the local application data folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "os.hpp"

namespace vntl {

inline constexpr std::string_view kCaption = "Vantarel Ambrel";
inline constexpr std::string_view kProductFolder = "Vantarel Ambrel";
inline constexpr std::string_view kActivateArg = "--vnt-activate-update";

// The local application data folder: the known folder when it is absolute,
// else LOCALAPPDATA when it is absolute, else nothing. Resolved at each call.
std::optional<Path> local_app_data_dir(Os& os);

struct StartupLog {
  OsFile file;  // write access
  Path path;
};

// Milliseconds since 1970 from a FILETIME count; 0 before 1970.
std::uint64_t unix_ms_from_filetime(std::uint64_t filetime);
// "startup-crash-<pid>-<ms>.log"
std::string startup_log_name(std::uint32_t pid, std::uint64_t unix_ms);
// A new startup log in the profile's logs folder, else in the temporary
// folder's; nothing when both fail.
std::optional<StartupLog> startup_log_open(Os& os);

// The value inserted for {error}.
std::string error_text(Os& os, const OsError& e);
// "2s", "1.5s", "250ms", "12.5µs", "7ns".
std::string duration_text(std::chrono::nanoseconds d);

struct MessagePair {
  std::string fr;
  std::string en;
};

// The download page's web host, a build setting shared by both texts of M3.
std::string_view download_host();

MessagePair msg_internal_error(std::string_view fault);                                // M1
MessagePair msg_program_path(std::string_view error);                                  // M2
MessagePair msg_install_incomplete(std::string_view name);                             // M3
MessagePair msg_profile_unavailable(std::string_view folder, std::string_view error);  // M4
MessagePair msg_lock(std::string_view path, std::string_view error);                   // M5
MessagePair msg_path_error(std::string_view path, std::string_view error);             // M6
MessagePair msg_java_start(std::string_view error);                                    // M7
MessagePair msg_java_exit(std::int32_t code, const std::optional<Path>& log);          // M8

// "1 (0x00000001)", "-1073741819 (0xC0000005)".
std::string exit_code_text(std::int32_t code);

bool ui_is_french(std::uint16_t langid);
// Message box, or a startup log line when the first argument is the
// activation argument.
void show_error(Os& os, std::string_view text);
void pick_ui_language_text(Os& os, std::string_view fr, std::string_view en);
inline void show_message(Os& os, const MessagePair& m) { pick_ui_language_text(os, m.fr, m.en); }
void install_incomplete_message(Os& os, std::string_view name);
void java_exit_report(Os& os, std::int32_t code, const std::optional<Path>& log);

// Where an internal check failed, filled in by the compiler at the call.
#if defined(__cpp_lib_source_location)
using FaultPlace = std::source_location;
#else
struct FaultPlace {
  static constexpr FaultPlace current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE(),
                                      unsigned column = __builtin_COLUMN()) {
    FaultPlace p;
    p.file_ = file, p.line_ = line, p.column_ = column;
    return p;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0, column_ = 0;
};
#endif

// Internal faults: the hook shows M1 with the fault's place and text, then
// the process ends abnormally.
std::string fault_description(const FaultPlace& where, std::string_view message);
void set_fault_os(Os* os);
void launcher_panic_hook(const FaultPlace& where, std::string_view message);
[[noreturn]] void launcher_fault(std::string_view message = {},
                                 FaultPlace where = FaultPlace::current());
inline void launcher_check(bool ok, std::string_view message = {},
                           FaultPlace where = FaultPlace::current()) {
  if (!ok) launcher_fault(message, where);
}

}  // namespace vntl

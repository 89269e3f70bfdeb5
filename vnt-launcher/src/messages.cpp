/*
 * Words what the launcher tells the user and supplies the conversions behind it: profile folder,
 * startup log names, and texts for errors, durations and exit codes. Messages are built as French
 * and English pairs, one of which is picked by the interface language; show_error then sends it to
 * a box or, when activation was requested, to a startup log. Internal faults reach the same path
 * through launcher_fault, using the system object stored by set_fault_os.
 */
#include "messages.hpp"

#include <cstdlib>
#include <exception>

namespace vntl {

#ifndef VNT_LAUNCHER_DOWNLOAD_HOST
// A build may define this name itself; the value here is only the default.
#define VNT_LAUNCHER_DOWNLOAD_HOST "www.halvetic.fr"
#endif

std::string_view download_host() { return VNT_LAUNCHER_DOWNLOAD_HOST; }

// Both sources must give an absolute path, since a relative one would depend on the current
// folder. The environment variable is read only when the system's answer is missing or relative.
std::optional<Path> local_app_data_dir(Os& os) {
  if (auto p = os.known_local_app_data(); p && p->is_absolute()) return p;
  if (auto v = os.get_env("LOCALAPPDATA"); v && Path(*v).is_absolute()) return Path(*v);
  return std::nullopt;
}

std::uint64_t unix_ms_from_filetime(std::uint64_t filetime) {
  constexpr std::uint64_t kEpoch = 116444736000000000ull;
  // Times before 1970 give 0; the unsigned subtraction would otherwise wrap to a huge value.
  if (filetime < kEpoch) return 0;
  const std::uint64_t units = filetime - kEpoch;
  // The units are 100 ns long: 12345678 of them make 1 whole second with 2345678 left over, so
  // 1000 + 234 = 1234 ms.
  return units / 10000000ull * 1000ull + units % 10000000ull / 10000ull;
}

std::string startup_log_name(std::uint32_t pid, std::uint64_t unix_ms) {
  return "startup-crash-" + std::to_string(pid) + "-" + std::to_string(unix_ms) + ".log";
}

std::optional<StartupLog> startup_log_open(Os& os) {
  const OsString name =
      utf8_to_os(startup_log_name(os.own_pid(), unix_ms_from_filetime(os.system_time())));
  std::optional<Path> folders[2];
  if (auto base = local_app_data_dir(os)) folders[0] = *base / utf8_to_os(kProductFolder) / "logs";
  folders[1] = os.temp_dir() / utf8_to_os(kProductFolder) / "logs";
  for (const auto& dir : folders) {
    // create_dirs returns an error or nothing, so a true value means failure and the next folder
    // is tried.
    if (!dir || os.create_dirs(*dir)) continue;
    Path path = *dir / name;
    auto f = os.create_new(path);
    if (f) return StartupLog{std::move(f.value()), std::move(path)};
  }
  return std::nullopt;
}

std::string error_text(Os& os, const OsError& e) {
  if (e.own) return "LocalAppData unavailable";
  return os.error_message(e) + " (os error " + std::to_string(e.native) + ")";
}

std::string duration_text(std::chrono::nanoseconds d) {
  // Negative durations are clamped, so they read as 0ns.
  auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  auto with_fraction = [](std::uint64_t whole, std::uint64_t frac, int digits,
                          std::string_view unit) {
    std::string f = std::to_string(frac);
    // Restores the leading zeros before trailing ones are cut: 2050000 ns is 2 ms and 50000,
    // padded to 050000 and cut to 05, giving 2.05ms. Without the padding it would read 2.5ms. frac
    // must have no more than the given digits, or the unsigned count wraps.
    f.insert(0, static_cast<std::size_t>(digits) - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    return std::to_string(whole) + (f.empty() ? "" : "." + f) + std::string(unit);
  };
  if (ns >= 1000000000ull) return with_fraction(ns / 1000000000ull, ns % 1000000000ull, 9, "s");
  if (ns >= 1000000ull) return with_fraction(ns / 1000000ull, ns % 1000000ull, 6, "ms");
  if (ns >= 1000ull) return with_fraction(ns / 1000ull, ns % 1000ull, 3, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

MessagePair msg_internal_error(std::string_view fault) {
  return {"Erreur interne du lanceur de Vantarel.\n\n" + std::string(fault),
          "Internal error in the Vantarel launcher.\n\n" + std::string(fault)};
}

MessagePair msg_program_path(std::string_view error) {
  return {"Chemin du programme illisible : " + std::string(error),
          "Cannot read the program path: " + std::string(error)};
}

MessagePair msg_install_incomplete(std::string_view name) {
  const std::string n(name), host(download_host());
  return {"L'installation de Vantarel est incompl\xC3\xA8te : \xC2\xAB " + n +
              " \xC2\xBB est introuvable.\n\nR\xC3\xA9installez Vantarel Ambrel depuis " + host +
              "/fr/telecharger/.",
          "This Vantarel installation is incomplete: \xE2\x80\x9C" + n +
              "\xE2\x80\x9D is missing.\n\nPlease reinstall Vantarel Ambrel from " + host +
              "/download/."};
}

MessagePair msg_profile_unavailable(std::string_view folder, std::string_view error) {
  return {"Profil inaccessible " + std::string(folder) + " : " + std::string(error),
          "Profile unavailable " + std::string(folder) + ": " + std::string(error)};
}

MessagePair msg_lock(std::string_view path, std::string_view error) {
  return {"Verrou " + std::string(path) + " : " + std::string(error),
          "Lock " + std::string(path) + ": " + std::string(error)};
}

MessagePair msg_path_error(std::string_view path, std::string_view error) {
  std::string t = std::string(path) + ": " + std::string(error);
  return {t, t};
}

MessagePair msg_java_start(std::string_view error) {
  return {
      "Impossible de d\xC3\xA9marrer le moteur Java embarqu\xC3\xA9 (runtime\\bin\\javaw.exe) : " +
          std::string(error) + "\n\nR\xC3\xA9installez Vantarel Ambrel.",
      "Cannot start the bundled Java runtime (runtime\\bin\\javaw.exe): " + std::string(error) +
          "\n\nPlease reinstall Vantarel Ambrel."};
}

// Shows a code both ways, as in -1073741819 (0xC0000005). The hex digits come from the unsigned
// bits, so a negative code needs no special case.
std::string exit_code_text(std::int32_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto bits = static_cast<std::uint32_t>(code);
  std::string hex(8, '0');
  for (int i = 0; i < 8; ++i) hex[static_cast<std::size_t>(7 - i)] = kHex[(bits >> (4 * i)) & 0xF];
  return std::to_string(code) + " (0x" + hex + ")";
}

MessagePair msg_java_exit(std::int32_t code, const std::optional<Path>& log) {
  const std::string c = exit_code_text(code);
  // The French literal is split after \xA9 because the letter e that follows is itself a hex digit
  // and would be read as part of the escape.
  const std::string fr_log = log ? "Journal Java : " + path_to_utf8(*log)
                                 : "Impossible de cr\xC3\xA9"
                                   "er le journal Java.";
  const std::string en_log =
      log ? "Java log: " + path_to_utf8(*log) : "Could not create the Java log.";
  return {"Vantarel s'est arr\xC3\xAAt\xC3\xA9 au d\xC3\xA9marrage (code " + c + ").\n\n" + fr_log,
          "Vantarel stopped while starting (code " + c + ").\n\n" + en_log};
}

// The low ten bits hold the primary language, so regional variants match too: 0x040C and 0x0C0C
// both reduce to 0x0C.
bool ui_is_french(std::uint16_t langid) { return (langid & 0x3FF) == 0x0C; }

void show_error(Os& os, std::string_view text) {
  // Asks the system for the arguments again, since launcher_main strips the activation argument
  // only from its own copy. With that argument no box is shown, and the text is dropped if no
  // startup log can be created.
  const auto args = os.user_args();
  if (!args.empty() && args.front() == utf8_to_os(kActivateArg)) {
    if (auto log = startup_log_open(os)) {
      (void)log->file.write_all(std::string(text) + "\n");
    }
    return;
  }
  os.message_box(text, kCaption);
}

void pick_ui_language_text(Os& os, std::string_view fr, std::string_view en) {
  show_error(os, ui_is_french(os.ui_language()) ? fr : en);
}

void install_incomplete_message(Os& os, std::string_view name) {
  show_message(os, msg_install_incomplete(name));
}

void java_exit_report(Os& os, std::int32_t code, const std::optional<Path>& log) {
  show_message(os, msg_java_exit(code, log));
}

std::string fault_description(const FaultPlace& where, std::string_view message) {
  std::string d = "panicked at " + std::string(where.file_name()) + ":" +
                  std::to_string(where.line()) + ":" + std::to_string(where.column());
  if (!message.empty()) d += ":\n" + std::string(message);
  return d;
}

namespace {
// Not owned: the object has to outlive any fault that may be reported.
Os* g_fault_os = nullptr;
}

void set_fault_os(Os* os) { g_fault_os = os; }

void launcher_panic_hook(const FaultPlace& where, std::string_view message) {
  // Before set_fault_os has run there is nothing to show a message with, so the fault goes
  // unreported; launcher_fault still aborts.
  if (g_fault_os == nullptr) return;
  const MessagePair m = msg_internal_error(fault_description(where, message));
  pick_ui_language_text(*g_fault_os, m.fr, m.en);
}

void launcher_fault(std::string_view message, FaultPlace where) {
  // The report comes first, because abort ends the process without running destructors.
  launcher_panic_hook(where, message);
  std::abort();
}

}  // namespace vntl

#include "host_watch.hpp"

#include <array>
#include <chrono>

#include "messages.hpp"
#include "update.hpp"

namespace vntl {
namespace {

constexpr std::uint32_t kGraphicsExitCodes[] = {0x887A0005u, 0x887A0006u, 0xC0000005u, 0xC000001Du,
                                                0xC0000409u};
constexpr std::string_view kGraphicsLibraries[] = {
    "d3d11.dll",    "d3d12.dll",     "dxgi.dll",      "opengl32.dll",
    "nvoglv64.dll", "nvwgf2umx.dll", "ig9icd64.dll",  "igxelpicd64.dll",
    "atio6axx.dll", "amdxx64.dll",   "skiko-windows-"};

std::string hex8(std::uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(7 - i)] = kHex[(v >> (4 * i)) & 0xF];
  return s;
}

Path telemetry_dir(const Path& local_app_data) {
  return local_app_data / utf8_to_os(kProductFolder) / "telemetry";
}

// Writes the exit code for the host's next run, when the user agreed to it.
void write_native_exit_record(Os& os, std::uint32_t code) {
  const auto base = local_app_data_dir(os);
  if (!base) return;
  const Path dir = telemetry_dir(*base);
  auto f = os.open_read(dir / "crash-consent");
  if (!f) return;
  std::array<std::uint8_t, 8> buf{};
  auto n = f->read_once(buf);
  if (!n || *n != 4 || std::string_view(reinterpret_cast<const char*>(buf.data()), 4) != "true")
    return;
  // A longer file could hold "true" in its first bytes: make sure it ends there.
  auto more = f->read_once(buf);
  if (!more || *more != 0) return;
  (void)os.write_file(dir / "native-exit", std::to_string(static_cast<std::int32_t>(code)));
}

}  // namespace

bool is_graphics_exit_code(std::uint32_t code) {
  for (std::uint32_t c : kGraphicsExitCodes) {
    if (c == code) return true;
  }
  return false;
}

Result<std::unique_ptr<Process>> spawn_with_retry(Os& os, const ProcessDesc& desc) {
  static constexpr std::uint32_t kWaitsMs[] = {40, 100, 200};
  for (std::uint32_t wait : kWaitsMs) {
    auto p = os.spawn(desc);
    if (p || !is_sharing_violation(p.error())) return p;
    os.sleep_ms(wait);
  }
  return os.spawn(desc);
}

bool crash_log_graphics_fault(Os& os, const std::optional<Path>& startup_log, std::uint32_t pid) {
  if (!startup_log) return false;
  const Path crash =
      startup_log->parent_path() / utf8_to_os("hs_err_pid" + std::to_string(pid) + ".log");
  auto f = os.open_read(crash);
  if (!f) return false;
  std::vector<std::uint8_t> buf(8192);
  std::size_t got = 0;
  if (auto n = f->read_once(buf)) {
    got = *n;
  } else if (n.error().code != kErrBrokenPipe) {
    return false;
  }
  return crash_text_graphics_fault(
      std::string_view(reinterpret_cast<const char*>(buf.data()), got));
}

bool crash_text_graphics_fault(std::string_view bytes) {
  std::string text = utf8_encode(utf8_decode_lossy(bytes));
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text.find("exception_access_violation") == std::string::npos) return false;
  for (std::string_view lib : kGraphicsLibraries) {
    if (text.find(lib) != std::string::npos) return true;
  }
  return false;
}

int run_host(Os& os, const Path& install_dir, const RunFlags& flags, const Args& user_args,
             std::int64_t t0_ns) {
  bool safe = flags.safe_graphics;
  for (;;) {
    Args args = build_java_arguments(flags.kind, safe, user_args);
    if (flags.activating) {
      push_front(args, utf8_to_os("-Dvnt.update.activating=true"));
      if (activation_prepare(os, install_dir)) return 6;
    }
    std::optional<StartupLog> log = startup_log_open(os);
    std::optional<Path> log_path;
    if (log) {
      log_path = log->path;
      push_front(args, error_file_option(log->path));
    }
    const ProcessDesc desc = host_process(
        install_dir, std::move(args), host_environment(os.environment(), local_app_data_dir(os)),
        log ? &log->file : nullptr);
    const std::int64_t ts = os.now_ns();
    auto spawned = spawn_with_retry(os, desc);
    if (!spawned) {
      const std::string err = error_text(os, spawned.error());
      if (log) (void)log->file.replace_content(err);
      if (!flags.activating) show_message(os, msg_java_start(err));
      return 3;
    }
    Process& host = *spawned.value();
    bool committed = false;
    if (flags.activating) {
      switch (activation_watch(os, install_dir, host, t0_ns, log_path)) {
        case WatchOutcome::Failed: return 6;
        case WatchOutcome::Committed: committed = true; break;
        case WatchOutcome::HostEnded: break;
      }
    }
    auto waited = host.wait();
    if (!waited) return 1;
    const std::uint32_t c = *waited;
    const std::int64_t e = os.now_ns() - ts;
    const bool early = e < kStartupWindowNs;
    if (c == 0) {
      if (log) {
        log->file.close();
        (void)os.remove_file(*log_path);
      }
      return 0;
    }
    if (!flags.self_check && (early || c >= 0xC0000000u)) write_native_exit_record(os, c);
    const bool retry =
        !safe && early && !committed && !flags.self_check &&
        (crash_log_graphics_fault(os, log_path, host.pid()) || is_graphics_exit_code(c));
    if (retry) {
      safe = true;
      continue;
    }
    if (log) {
      log->file.close();
      if (auto f = os.open_append(*log_path)) {
        (void)f->write_all("Java exit 0x" + hex8(c) + " after " +
                           duration_text(std::chrono::nanoseconds(e)) + "\n");
      }
    }
    if (early && c != 5 && !flags.activating && !flags.self_check) {
      java_exit_report(os, static_cast<std::int32_t>(c), log_path);
    }
    return static_cast<int>(c);
  }
}

}  // namespace vntl

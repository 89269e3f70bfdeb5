// Starting the host runtime, watching it, the safe-graphics retry and the
// native exit record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host_command.hpp"
#include "os.hpp"

namespace vntl {

struct RunFlags {
  InstallKind kind = InstallKind::Installed;
  bool safe_graphics = false;
  bool self_check = false;
  bool activating = false;
};

inline constexpr std::int64_t kStartupWindowNs = 20'000'000'000;

bool is_graphics_exit_code(std::uint32_t code);
// Creates the process, retrying after 40, 100 and 200 ms while the error is a
// sharing violation.
Result<std::unique_ptr<Process>> spawn_with_retry(Os& os, const ProcessDesc& desc);
// True when the host's crash log names an access violation and a graphics
// library within its first 8192 bytes.
bool crash_log_graphics_fault(Os& os, const std::optional<Path>& startup_log, std::uint32_t pid);
// The same judgement on bytes already read.
bool crash_text_graphics_fault(std::string_view bytes);
// The whole watch; returns the launcher's exit code.
int run_host(Os& os, const Path& install_dir, const RunFlags& flags, const Args& user_args,
             std::int64_t t0_ns);

}  // namespace vntl

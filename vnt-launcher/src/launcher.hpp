// Start-up of the launcher: installation folder and kind, the locks, staged
// updates, the required program files and the hand-over to the host watch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host_watch.hpp"
#include "os.hpp"

namespace vntl {

std::uint64_t fnv1a64(std::string_view bytes);
// "<16 hex digits>.lock" of the key text.
std::string lock_file_name(std::string_view key_text);
// The per-installation lock: the profile's locks folder, the file named after
// the lower-cased final path of the installation folder, opened unshared.
Result<OsFile> install_lock_acquire(Os& os, const Path& install_dir);
// Opens each required program file once, retrying while another process
// holds it exclusively; the first failing path and its error.
std::optional<std::pair<Path, OsError>> check_required_files(Os& os, const Path& install_dir);

// The whole start-up; returns the launcher's exit code.
int launcher_main(Os& os);

}  // namespace vntl

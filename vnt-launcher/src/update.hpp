// Staged update activation, commit, rollback and the recovery helper copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "os.hpp"

namespace vntl {

inline constexpr std::string_view kRollbackDir = ".vnt-update-rollback";
inline constexpr std::string_view kStartedMarker = ".vnt-update-started";
inline constexpr std::string_view kResultFile = ".vnt-update-result";
inline constexpr std::string_view kActivatedFile = ".vnt-update-activated";
inline constexpr std::string_view kRecoverPrefix = ".vnt-recover-";
inline constexpr std::string_view kLauncherName = "Vantarel.exe";

bool is_file(Os& os, const Path& p);
bool is_dir(Os& os, const Path& p);
bool is_recovery_helper_name(const OsString& file_name);

bool update_rollback_pending(Os& os, const Path& install_dir);
Status update_rollback_restore(Os& os, const Path& install_dir);
// Removes a file, link or whole folder; links inside the tree are removed
// themselves, never followed.
Status remove_path_any(Os& os, const Path& p);
Status update_commit_marker(Os& os, const Path& install_dir);
bool recovery_helper_start(Os& os, const Path& install_dir, const Path& exe_path);
void recovery_copies_cleanup(Os& os, const Path& install_dir);
bool needs_recovery_helper(Os& os, const Path& install_dir);

enum class WatchOutcome { Committed, HostEnded, Failed };

// Watches a host started for an activation: commits once the host has shown
// the started marker for two seconds and still runs; terminates it when it
// shows nothing within 90 seconds of `t0_ns`.
WatchOutcome activation_watch(Os& os, const Path& install_dir, Process& host, std::int64_t t0_ns,
                              const std::optional<Path>& startup_log);

// Before each activating attempt: deletes a stale started marker. An error
// other than not-found means the activation cannot be watched.
Status activation_prepare(Os& os, const Path& install_dir);

}  // namespace vntl

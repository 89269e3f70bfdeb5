/*
 * Carries a staged update to one of its two ends, with the rollback folder inside the installation
 * as the only record that it is still open. Restoring moves the old items back and then removes
 * that folder; committing renames the folder away and then deletes it. The watch polls a freshly
 * started host and commits only if the host proves itself in time, otherwise leaving the folder
 * for a later restore. A Status that holds a value is an error, so `if (auto e = ...)` is the
 * failure path throughout.
 */
#include "update.hpp"

#include "messages.hpp"

namespace vntl {
namespace {

// Restoring handles these names in this order. An item staged under a name not listed here would
// stay in the rollback folder and make its final removal fail.
constexpr std::string_view kManagedItems[] = {"app", "runtime", ".vnt-installed", "Uninstall.exe",
                                              "Vantarel.exe"};
constexpr std::uint32_t kPollMs = 50;
constexpr std::int64_t kSecond = 1000000000;

Path join(const Path& dir, std::string_view name) { return dir / utf8_to_os(name); }

// Looks at a link itself, not at its target, so a dangling link counts as existing.
bool exists(Os& os, const Path& p) { return os.link_status(p).ok(); }

}  // namespace

// True for whatever exists and is not a folder; an error from the status call gives false.
bool is_file(Os& os, const Path& p) {
  auto k = os.status(p);
  return k && *k != Kind::Directory;
}

bool is_dir(Os& os, const Path& p) {
  auto k = os.status(p);
  return k && *k == Kind::Directory;
}

bool is_recovery_helper_name(const OsString& file_name) {
  const std::string n = os_to_utf8(file_name);
  // A name with invalid sequences never matches (its text form differs).
  if (utf8_to_os(n) != file_name) return false;
  // The prefix has 13 characters and ends in "-", so it cannot overlap ".exe"; the shortest match
  // is ".vnt-recover-.exe" with 17.
  return n.size() >= 13 && n.starts_with(kRecoverPrefix) && n.ends_with(".exe");
}

bool update_rollback_pending(Os& os, const Path& install_dir) {
  return is_dir(os, join(install_dir, kRollbackDir));
}

Status remove_path_any(Os& os, const Path& p) {
  auto k = os.link_status(p);
  // A missing path is success, so callers need not test first and an interrupted removal can be
  // repeated.
  if (!k) return is_not_found(k.error()) ? Status() : Status(k.error());
  switch (*k) {
    case Kind::Link: return os.remove_link(p);
    case Kind::Directory: {
      auto names = os.list_dir(p);
      if (!names) return names.error();
      for (const auto& n : *names) {
        // Stops at the first failure; entries already removed stay removed.
        if (auto e = remove_path_any(os, p / n)) return e;
      }
      return os.remove_dir(p);
    }
    case Kind::File:
    case Kind::Other: return os.remove_file(p);
  }
  return std::nullopt;
}

// Can be run again after a failure or an interruption: a finished item has left neither backup nor
// marker behind and is skipped. An item with neither is left as it is.
Status update_rollback_restore(Os& os, const Path& install_dir) {
  const Path rollback = join(install_dir, kRollbackDir);
  if (!exists(os, rollback)) return std::nullopt;
  for (std::string_view item : kManagedItems) {
    const Path backup = join(rollback, item);
    const Path marker = join(rollback, ".absent-" + std::string(item));
    const Path target = join(install_dir, item);
    if (is_dir(os, backup)) {
      // The new folder has to go first, because a rename does not replace a folder with contents.
      // If the process stops in between, the backup is still there for the next run.
      if (auto e = remove_path_any(os, target)) return e;
      if (auto e = os.rename(backup, target)) return e;
    } else if (is_file(os, backup)) {
      if (auto e = os.rename(backup, target)) return e;
    } else if (is_file(os, marker)) {
      // The target goes before its marker. In the other order, a stop in between would leave the
      // new item with no record that it has to be removed.
      if (auto e = remove_path_any(os, target)) return e;
      if (auto e = os.remove_file(marker)) return e;
    }
  }
  // Removes only an empty folder, so an unexpected file gives an error and the rollback stays
  // pending.
  return os.remove_dir(rollback);
}

Status update_commit_marker(Os& os, const Path& install_dir) {
  const std::string prefix = ".vnt-update-committed-" + std::to_string(os.own_pid()) + "-";
  Path target;
  for (std::uint64_t n = 0;; ++n) {
    target = join(install_dir, prefix + std::to_string(n));
    if (!exists(os, target)) break;
  }
  // This rename is the commit: afterwards no rollback is pending. Deleting the renamed folder may
  // fail without changing that, so its result is dropped.
  if (auto e = os.rename(join(install_dir, kRollbackDir), target)) return e;
  (void)remove_path_any(os, target);
  return std::nullopt;
}

// True when restoring would replace or delete Vantarel.exe itself.
bool needs_recovery_helper(Os& os, const Path& install_dir) {
  const Path rollback = join(install_dir, kRollbackDir);
  return is_file(os, join(rollback, kLauncherName)) ||
         is_file(os, join(rollback, ".absent-Vantarel.exe"));
}

bool recovery_helper_start(Os& os, const Path& install_dir, const Path& exe_path) {
  const Path helper =
      join(install_dir, std::string(kRecoverPrefix) + std::to_string(os.own_pid()) + ".exe");
  // A value here is the copy's error; without the copy there is nothing to start.
  if (os.copy_file(exe_path, helper)) return false;
  ProcessDesc d;
  d.program = helper;
  d.cwd = install_dir;
  d.null_streams = false;
  return os.spawn(d).ok();
}

void recovery_copies_cleanup(Os& os, const Path& install_dir) {
  auto names = os.list_dir(install_dir);
  if (!names) return;
  for (const auto& n : *names) {
    // Windows refuses to delete a running program, so a copy still in use stays until a later
    // cleanup.
    if (is_recovery_helper_name(n)) (void)os.remove_file(install_dir / n);
  }
}

Status activation_prepare(Os& os, const Path& install_dir) {
  // A marker left from an earlier attempt would start the watch's two seconds before the new host
  // has shown anything.
  auto e = os.remove_file(join(install_dir, kStartedMarker));
  if (e && !is_not_found(*e)) return e;
  return std::nullopt;
}

WatchOutcome activation_watch(Os& os, const Path& install_dir, Process& host, std::int64_t t0_ns,
                              const std::optional<Path>& startup_log) {
  const Path marker = join(install_dir, kStartedMarker);
  std::optional<std::int64_t> seen;
  bool ready = false;
  for (;;) {
    auto st = host.try_wait();
    // Leaves the loop when the host has ended and also when its state cannot be read.
    if (!st || st->has_value()) break;
    const std::int64_t now = os.now_ns();
    // Whole seconds are compared: 89.95 s divides to 89 and goes on, 90.00 s stops.
    if ((now - t0_ns) / kSecond >= 90) break;
    if (is_file(os, marker)) {
      // Keeps the first sighting, so later polls measure from it: seen at 1.5 s, ready at 3.5 s.
      if (!seen) seen = now;
      if ((now - *seen) / kSecond >= 2) {
        ready = true;
        break;
      }
    }
    os.sleep_ms(kPollMs);
  }
  bool committed = false;
  if (ready) {
    auto st = host.try_wait();
    // The host is asked once more just before the commit, as it may have ended since the last
    // poll. The result files are written only after the commit has succeeded.
    if (st && !st->has_value() && !update_commit_marker(os, install_dir)) {
      (void)os.write_file(join(install_dir, kResultFile), "installed");
      (void)os.write_file(join(install_dir, kActivatedFile), "");
      committed = true;
    }
  }
  (void)os.remove_file(marker);
  if (committed) return WatchOutcome::Committed;
  // Separates a host that ended by itself from one that still runs. The latter is terminated and
  // waited for, also when only the commit failed.
  auto st = host.try_wait();
  if (st && st->has_value()) return WatchOutcome::HostEnded;
  (void)host.terminate(1);
  (void)host.wait();
  if (startup_log) {
    if (auto f = os.open_append(*startup_log)) {
      (void)f->write_all("Activation failed after " +
                         duration_text(std::chrono::nanoseconds(os.now_ns() - t0_ns)) + "\n");
    }
  }
  return WatchOutcome::Failed;
}

}  // namespace vntl

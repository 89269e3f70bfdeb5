/*
 * Takes the launcher from its own path to a running host. launcher_main finds the installation
 * folder, takes a lock that keeps a second launcher out, settles a staged update, checks the
 * program files and calls run_host with the lock still held. An executable with a recovery
 * helper's name goes another way: it waits for the lock, restores the staged files and starts the
 * ordinary launcher again.
 */
#include "launcher.hpp"

#include "messages.hpp"
#include "update.hpp"

namespace vntl {
namespace {

constexpr std::uint32_t kRetryWaitsMs[] = {40, 100, 200};
constexpr std::int64_t kRecoveryDeadlineNs = 30'000'000'000;

Path locks_suffix() { return Path(utf8_to_os(kProductFolder)) / "updates" / "locks"; }

Result<Path> locks_dir(Os& os) {
  auto base = local_app_data_dir(os);
  if (!base) return local_app_data_unavailable();
  return *base / locks_suffix();
}

const Path& required_file(std::size_t i) {
  static const Path kFiles[] = {
      Path("app") / "app-desktop.jar",
      Path("app") / "resources" / "win32-x86-64" / "jnidispatch.dll",
      Path("app") / "resources" / "win32-x86-64" / "vnt_ble_win.dll",
      Path("runtime") / "bin" / "javaw.exe",
      Path("app") / "resources" / "win32-x86-64" / "vntcore.dll",
  };
  return kFiles[i];
}
// Must equal the number of entries in kFiles: check_required_files counts up to it, and
// required_file does not check its index.
constexpr std::size_t kRequiredFiles = 5;

Status open_with_retry(Os& os, const Path& p) {
  for (std::uint32_t wait : kRetryWaitsMs) {
    auto f = os.open_read(p);
    if (f) return std::nullopt;
    if (!is_sharing_violation(f.error())) return f.error();
    os.sleep_ms(wait);
  }
  // One more try after the last wait, which makes four opens and at most 340 ms of requested
  // sleep.
  auto f = os.open_read(p);
  if (f) return std::nullopt;
  return f.error();
}

int recovery_helper_mode(Os& os, const Path& install_dir) {
  if (!update_rollback_pending(os, install_dir)) return 0;
  // One deadline covers both waiting for the lock and waiting for files still in use. It is looked
  // at only after a failure, so at least one attempt is made.
  const std::int64_t deadline = os.now_ns() + kRecoveryDeadlineNs;
  for (;;) {
    auto lock = install_lock_acquire(os, install_dir);
    if (!lock) {
      if (is_sharing_violation(lock.error()) && os.now_ns() < deadline) {
        os.sleep_ms(100);
        continue;
      }
      install_incomplete_message(os, error_text(os, lock.error()));
      return 2;
    }
    if (auto e = update_rollback_restore(os, install_dir)) {
      if ((is_sharing_violation(*e) || is_access_denied(*e)) && os.now_ns() < deadline) {
        lock->close();
        os.sleep_ms(100);
        continue;
      }
      install_incomplete_message(os, error_text(os, *e));
      return 2;
    }
    (void)os.write_file(install_dir / utf8_to_os(kResultFile), "failed");
    // Closed before the spawn, because the new launcher asks for the same lock and would end with
    // 5 if this process still held it.
    lock->close();
    break;
  }
  ProcessDesc d;
  d.program = install_dir / utf8_to_os(kLauncherName);
  d.cwd = install_dir;
  d.null_streams = false;
  if (!os.spawn(d)) {
    install_incomplete_message(os, kLauncherName);
    return 2;
  }
  return 0;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (char c : bytes) {
    // Goes through uint8_t because a signed char of 0xC3 would widen with its upper bits set and
    // change the hash of non-ASCII paths.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string lock_file_name(std::string_view key_text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint64_t h = fnv1a64(key_text);
  std::string s(16, '0');
  // The lowest four bits go to the last position and leading zeros stay, so the name has a fixed
  // length.
  for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(15 - i)] = kHex[(h >> (4 * i)) & 0xF];
  return s + ".lock";
}

Result<OsFile> install_lock_acquire(Os& os, const Path& install_dir) {
  auto dir = locks_dir(os);
  if (!dir) return dir.error();
  if (auto e = os.create_dirs(*dir)) return *e;
  // Resolving the path and lowering its case bring different spellings of one folder to the same
  // key, and so to the same lock file.
  auto canonical = os.final_path(install_dir);
  if (!canonical) return canonical.error();
  const std::string key = unicode_lower(path_to_utf8(*canonical));
  return os.open_exclusive(*dir / utf8_to_os(lock_file_name(key)));
}

std::optional<std::pair<Path, OsError>> check_required_files(Os& os, const Path& install_dir) {
  for (std::size_t i = 0; i < kRequiredFiles; ++i) {
    const Path p = install_dir / required_file(i);
    if (auto e = open_with_retry(os, p)) return std::make_pair(p, *e);
  }
  return std::nullopt;
}

int launcher_main(Os& os) {
  Args args = os.user_args();
  auto exe = os.exe_path();
  if (!exe) {
    show_message(os, msg_program_path(error_text(os, exe.error())));
    return 2;
  }
  const Path install_dir = exe->parent_path();
  if (install_dir.empty() || install_dir == *exe || !exe->has_filename()) {
    install_incomplete_message(os, kLauncherName);
    return 2;
  }
  // Has to come before the lock is taken: the helper acquires it itself, waiting for the launcher
  // that started it to let go.
  if (is_recovery_helper_name(exe->filename().native()))
    return recovery_helper_mode(os, install_dir);

  bool activation_requested = false;
  if (!args.empty() && args.front() == utf8_to_os(kActivateArg)) {
    args.erase(args.begin());
    activation_requested = true;
  }

  InstallKind kind = InstallKind::Portable;
  if (auto e = os.probe(install_dir / ".vnt-installed")) {
    // With these errors the marker counts as present although it could not be opened; only "not
    // found" leaves the kind portable.
    if (is_sharing_violation(*e) || is_cannot_access(*e)) {
      kind = InstallKind::Installed;
    } else if (!is_not_found(*e)) {
      install_incomplete_message(os, path_to_utf8(install_dir) + ": " + error_text(os, *e));
      return 2;
    }
  } else {
    kind = InstallKind::Installed;
  }

  // Declared at function level so that the lock is held until launcher_main returns, through the
  // whole of run_host.
  OsFile lock;
  if (auto l = install_lock_acquire(os, install_dir)) {
    lock = std::move(l.value());
  } else {
    if (is_sharing_violation(l.error())) return 5;
    // Only a portable copy with no update in play may fall back to the temporary folder. The lock
    // there has a fixed name, so copies in different folders exclude one another.
    if (activation_requested || update_rollback_pending(os, install_dir) ||
        kind == InstallKind::Installed) {
      auto dir = locks_dir(os);
      const Path shown = dir ? *dir : locks_suffix();
      show_message(os, msg_profile_unavailable(path_to_utf8(shown), error_text(os, l.error())));
      return 5;
    }
    const Path portable = os.temp_dir() / "Vantarel-Ambrel-portable.lock";
    auto p = os.open_exclusive(portable);
    if (!p) {
      if (is_sharing_violation(p.error())) return 5;
      show_message(os, msg_lock(path_to_utf8(portable), error_text(os, p.error())));
      return 5;
    }
    lock = std::move(p.value());
  }

  const bool activating = activation_requested && update_rollback_pending(os, install_dir);
  if (!activating) {
    if (needs_recovery_helper(os, install_dir)) {
      if (recovery_helper_start(os, install_dir, *exe)) return 0;  // the lock closes on return
      install_incomplete_message(os, "update recovery helper");
      return 2;
    }
    // Comes before the file check, which has to judge the restored files.
    if (auto e = update_rollback_restore(os, install_dir)) {
      install_incomplete_message(os, error_text(os, *e));
      return 2;
    }
    recovery_copies_cleanup(os, install_dir);
  }

  if (auto missing = check_required_files(os, install_dir)) {
    show_message(os, msg_path_error(path_to_utf8(missing->first), error_text(os, missing->second)));
    return 2;
  }

  RunFlags flags;
  flags.kind = kind;
  flags.self_check = has_self_check_flag(args);
  flags.safe_graphics = has_safe_graphics_flag(args);
  flags.activating = activating;
  // Done after the flags are read, since dropping it first would lose safe_graphics. The
  // self-check flag stays in the host's arguments.
  args = drop_safe_graphics_flag(args);
  const std::int64_t t0 = os.now_ns();
  return run_host(os, install_dir, flags, args, t0);
}

}  // namespace vntl

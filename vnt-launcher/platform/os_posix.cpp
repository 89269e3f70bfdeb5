// POSIX backend of the operating-system layer. Error codes are translated
// into the Windows code space (not found, access denied, sharing violation)
// so that the launcher decides alike on every platform; a lock held by
// another open file reads as a sharing violation.
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "os.hpp"

// Carries out the launcher's file, process, environment and clock requests with POSIX calls.
// Failed calls go through from_errno, which pairs a code from the Windows space with the errno
// value kept for the message text. The opening methods share open_fd and return an OsFile that
// owns the descriptor; its members at the end do the reading, writing and closing. spawn returns a
// PosixProcess, which remembers the exit code once waitpid has reaped the child. set_process_args
// has to run before user_args, because the arguments sit in a vector that starts empty.
extern char** environ;

namespace vntl {
namespace {

OsError from_errno(int e) {
  std::uint32_t code;
  switch (e) {
    case ENOENT: code = kErrFileNotFound; break;
    case ENOTDIR: code = kErrPathNotFound; break;
    case EACCES:
    case EPERM: code = kErrAccessDenied; break;
    case EWOULDBLOCK: code = kErrSharingViolation; break;
    case EEXIST: code = kErrFileExists; break;
    case ENOTEMPTY: code = kErrDirNotEmpty; break;
    case EPIPE: code = kErrBrokenPipe; break;
    default:
      // The high bit keeps raw errno values apart from Windows codes: EIO is 5 on Linux and
      // becomes 0x20000005, where a plain 5 would read as kErrAccessDenied.
      code = 0x20000000u | static_cast<std::uint32_t>(e);
      break;  // application-defined range
  }
  return OsError{code, e, false};
}
// Reads errno, so it must run before another call can overwrite it.
OsError last_error() { return from_errno(errno); }

Result<OsFile> open_fd(const Path& p, int flags, mode_t mode = 0644) {
  // O_CLOEXEC keeps the descriptor out of spawned children. The mode counts only with O_CREAT and
  // is narrowed by the umask.
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return OsFile(fd);
}

Kind kind_of(mode_t m) {
  if (S_ISDIR(m)) return Kind::Directory;
  // Can match only for a mode from lstat, since stat has already followed the link.
  if (S_ISLNK(m)) return Kind::Link;
  if (S_ISREG(m)) return Kind::File;
  return Kind::Other;
}

// Maps the end of a child to a Windows-style exit code: a normal exit keeps
// its status; death by a fault signal reads as the matching exception code.
std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGSEGV:
      case SIGBUS: return 0xC0000005u;
      case SIGILL: return 0xC000001Du;
      case SIGABRT: return 0xC0000409u;
      // Follows the shell's habit: death by SIGTERM (15) gives 143.
      default: return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    }
  }
  return 1;
}

// Holds a child by its pid. waitpid hands out the end of a child once and the system may then
// reuse the pid, so the first result is kept in code_ and later calls answer from it without
// touching the pid.
class PosixProcess final : public Process {
 public:
  explicit PosixProcess(pid_t pid) : pid_(pid) {}
  ~PosixProcess() override = default;
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
  Result<std::optional<std::uint32_t>> try_wait() override {
    if (code_) return std::optional<std::uint32_t>(*code_);
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r < 0) return last_error();
    if (r == 0) return std::optional<std::uint32_t>();
    // A child killed through terminate reports 1, not the 137 (128 + 9) that exit_code_of would
    // give for SIGKILL.
    code_ = terminated_ ? 1u : exit_code_of(st);
    return std::optional<std::uint32_t>(*code_);
  }
  Result<std::uint32_t> wait() override {
    if (code_) return *code_;
    int st = 0;
    pid_t r;
    do {
      // A signal handled by the launcher can interrupt the blocking wait, so EINTR starts it again
      // instead of being reported.
      r = ::waitpid(pid_, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return last_error();
    code_ = terminated_ ? 1u : exit_code_of(st);
    return *code_;
  }
  Status terminate(std::uint32_t) override {
    // Once the child is reaped its pid may belong to another process, so no signal is sent and the
    // call answers access denied.
    if (code_) return OsError{kErrAccessDenied, EPERM, false};
    if (::kill(pid_, SIGKILL) != 0) return last_error();
    terminated_ = true;
    return std::nullopt;
  }

 private:
  pid_t pid_;
  bool terminated_ = false;
  std::optional<std::uint32_t> code_;
};

std::vector<OsString> g_args;

class PosixOs final : public Os {
 public:
  std::vector<OsString> user_args() override { return g_args; }

  Result<Path> exe_path() override {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return last_error();
    // readlink cuts a long path silently and adds no NUL, so a completely filled buffer counts as
    // too long.
    if (static_cast<std::size_t>(n) >= buf.size()) return from_errno(ENAMETOOLONG);
    buf.resize(static_cast<std::size_t>(n));
    return Path(buf);
  }

  std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }

  std::vector<OsString> environment() override {
    std::vector<OsString> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    return env;
  }

  std::optional<OsString> get_env(std::string_view name) override {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return OsString(v);
  }

  // Prepares a list of actions that the child performs before the program starts, so the
  // launcher's own streams and working folder stay untouched. stderr_file counts only together
  // with null_streams.
  Result<std::unique_ptr<Process>> spawn(const ProcessDesc& d) override {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (d.null_streams) {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      if (d.stderr_file != nullptr && d.stderr_file->is_open()) {
        // The copy made on descriptor 2 loses the close-on-exec flag, so it survives into the
        // program while the log's original descriptor does not.
        posix_spawn_file_actions_adddup2(&fa, static_cast<int>(d.stderr_file->handle()), 2);
      } else {
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      }
    }
    posix_spawn_file_actions_addchdir_np(&fa, d.cwd.c_str());
    std::vector<std::string> argv_s;
    argv_s.push_back(d.program.native());
    for (const auto& a : d.args) argv_s.push_back(a);
    std::vector<char*> argv;
    // Pointers are collected only after argv_s is complete, because a later push_back could move
    // the strings and leave them dangling. The environment below follows the same order.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An env that is present but empty gives the child an empty environment; only an absent one
    // copies the launcher's.
    std::vector<std::string> env_s = d.env ? *d.env : environment();
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, d.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return from_errno(rc);
    return std::unique_ptr<Process>(std::make_unique<PosixProcess>(pid));
  }

  Status probe(const Path& p) override {
    struct stat st {};
    // Follows links, so a link whose target is gone reads as not found.
    if (::stat(p.c_str(), &st) != 0) return last_error();
    return std::nullopt;
  }

  Result<Path> final_path(const Path& p) override {
    // With a null buffer realpath allocates the result, which is copied into the Path and then
    // freed.
    char* r = ::realpath(p.c_str(), nullptr);
    if (r == nullptr) return last_error();
    Path out(r);
    std::free(r);
    return out;
  }

  Status create_dirs(const Path& p) override {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return from_errno(ec.value());
    return std::nullopt;
  }

  Result<OsFile> open_exclusive(const Path& p) override {
    auto f = open_fd(p, O_RDWR | O_CREAT);
    if (!f) return f;
    // The lock belongs to this one opening of the file, so a second open_exclusive is refused even
    // within the same process; closing the OsFile releases it. It is advisory: open_read and the
    // other openers do not look at it.
    if (::flock(static_cast<int>(f->handle()), LOCK_EX | LOCK_NB) != 0) return last_error();
    return f;
  }
  Result<OsFile> open_read(const Path& p) override { return open_fd(p, O_RDONLY); }
  Result<OsFile> create_new(const Path& p) override {
    // O_EXCL makes the check and the creation one step, so of two processes racing for the name
    // only one succeeds.
    return open_fd(p, O_WRONLY | O_CREAT | O_EXCL);
  }
  // Without O_CREAT a missing file is an error. O_APPEND sends each write to the current end, even
  // when others write too.
  Result<OsFile> open_append(const Path& p) override { return open_fd(p, O_WRONLY | O_APPEND); }

  Status write_file(const Path& p, std::string_view content) override {
    auto f = open_fd(p, O_WRONLY | O_CREAT | O_TRUNC);
    if (!f) return f.error();
    return f->write_all(content);
  }

  Result<Kind> status(const Path& p) override {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return last_error();
    return kind_of(st.st_mode);
  }
  Result<Kind> link_status(const Path& p) override {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return last_error();
    return kind_of(st.st_mode);
  }

  Status remove_file(const Path& p) override {
    if (::unlink(p.c_str()) != 0) return last_error();
    return std::nullopt;
  }
  Status remove_dir(const Path& p) override {
    if (::rmdir(p.c_str()) != 0) return last_error();
    return std::nullopt;
  }
  // unlink removes the link itself, also when it points at a folder.
  Status remove_link(const Path& p) override { return remove_file(p); }

  Status rename(const Path& from, const Path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return std::nullopt;
  }

  Status copy_file(const Path& from, const Path& to) override {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return from_errno(ec.value());
    return std::nullopt;
  }

  Result<std::vector<OsString>> list_dir(const Path& p) override {
    DIR* d = ::opendir(p.c_str());
    if (d == nullptr) return last_error();
    std::vector<OsString> names;
    while (dirent* e = ::readdir(d)) {
      const std::string_view n(e->d_name);
      // Gives bare names in the order the system delivers them, unsorted.
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    return names;
  }

  std::optional<Path> known_local_app_data() override {
    // No known-folder service here: the XDG data home stands in for it.
    if (auto x = get_env("XDG_DATA_HOME"); x && Path(*x).is_absolute()) return Path(*x);
    // Relative values are passed over. HOME=/home/u gives /home/u/.local/share.
    if (auto h = get_env("HOME"); h && Path(*h).is_absolute()) return Path(*h) / ".local" / "share";
    return std::nullopt;
  }

  Path temp_dir() override {
    if (auto t = get_env("TMPDIR"); t && Path(*t).is_absolute()) return Path(*t);
    return Path("/tmp");
  }

  void message_box(std::string_view text, std::string_view caption) override {
    std::cerr << caption << ": " << text << '\n';
  }

  std::uint16_t ui_language() override {
    // The first of LC_ALL, LC_MESSAGES and LANG that is set names the language.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (v == nullptr || *v == '\0') continue;
      // Only the first two letters count: fr_CA.UTF-8 gives 0x040C (French), de_DE gives 0x0409
      // (US English).
      return std::strncmp(v, "fr", 2) == 0 ? 0x040C : 0x0409;
    }
    return 0x0409;
  }

  std::string error_message(const OsError& e) override {
    // Errors without a platform code, such as the one from local_app_data_unavailable, get the
    // fixed text.
    return e.native != 0 ? std::string(std::strerror(e.native)) : std::string("Unknown error");
  }

  std::uint64_t system_time() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const auto s = static_cast<std::int64_t>(ts.tv_sec);
    // Shifts the count from 1970 to 1601: one second after the Unix epoch gives
    // 116444736010000000. A clock set before 1601 reads as 0.
    const std::int64_t units = s * 10000000 + ts.tv_nsec / 100 + 116444736000000000;
    return units < 0 ? 0 : static_cast<std::uint64_t>(units);
  }

  std::int64_t now_ns() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  void sleep_ms(std::uint32_t ms) override {
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    // After an interruption nanosleep stores the remaining time in ts, so the loop sleeps only the
    // rest.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
  }
};

}  // namespace

void set_process_args(int argc, char** argv) {
  g_args.clear();
  // Starts at 1 to leave out the program name; the clear above lets a repeated call replace the
  // list.
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
}

Os& native_os() {
  static PosixOs os;
  return os;
}

bool env_name_equal(const OsString& a, std::string_view name) {
  if (a.size() != name.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only: p (112) becomes P (80), so Path equals PATH, while other bytes
    // must match exactly.
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(name[i])) return false;
  }
  return true;
}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    close();
    // Leaves the source at kNone, so its destructor does not close the descriptor that now belongs
    // here.
    h_ = std::exchange(o.h_, kNone);
  }
  return *this;
}

void OsFile::close() {
  if (h_ != kNone) ::close(static_cast<int>(h_));
  h_ = kNone;
}

Status OsFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(h_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write may take only part: if 4 of 10 bytes go out, the loop goes on with the other 6. An
    // error midway leaves the earlier bytes in the file.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Status OsFile::replace_content(std::string_view text) {
  const int fd = static_cast<int>(h_);
  if (::ftruncate(fd, 0) != 0) return last_error();
  // ftruncate does not move the file position. After writing "hello" it stands at 5, and without
  // the seek new text would follow five zero bytes.
  if (::lseek(fd, 0, SEEK_SET) < 0) return last_error();
  return write_all(text);
}

Result<std::size_t> OsFile::read_once(std::span<std::uint8_t> out) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(h_), out.data(), out.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  // 0 means the end of the file, or an empty out.
  return static_cast<std::size_t>(n);
}

}  // namespace vntl
#endif

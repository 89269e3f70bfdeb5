// The launcher's operating-system layer: every system call the launcher makes
// goes through `Os`. `native_os()` is the real backend (Win32 on Windows,
// POSIX elsewhere); tests derive from it to script processes, clocks and
// dialogs while files stay real.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vntl {

using Path = std::filesystem::path;
using OsString = Path::string_type;  // UTF-16 on Windows, bytes elsewhere
using OsChar = OsString::value_type;

// A system error. `code` is always in the Windows error code space, so the
// launcher's decisions read the same on every backend; `native` is the
// platform's own code (Win32 error or errno) used for the message text.
struct OsError {
  std::uint32_t code = 0;
  int native = 0;
  bool own = false;  // the launcher's own error: no local application data folder
};

inline constexpr std::uint32_t kErrFileNotFound = 2;
inline constexpr std::uint32_t kErrPathNotFound = 3;
inline constexpr std::uint32_t kErrAccessDenied = 5;
inline constexpr std::uint32_t kErrInvalidDrive = 15;
inline constexpr std::uint32_t kErrSharingViolation = 32;
inline constexpr std::uint32_t kErrBadNetPath = 53;
inline constexpr std::uint32_t kErrBadNetName = 67;
inline constexpr std::uint32_t kErrFileExists = 80;
inline constexpr std::uint32_t kErrBrokenPipe = 109;
inline constexpr std::uint32_t kErrDirNotEmpty = 145;
inline constexpr std::uint32_t kErrAlreadyExists = 183;
inline constexpr std::uint32_t kErrCantAccessFile = 1920;

constexpr bool is_not_found(const OsError& e) {
  return e.code == kErrFileNotFound || e.code == kErrPathNotFound || e.code == kErrInvalidDrive ||
         e.code == kErrBadNetPath || e.code == kErrBadNetName;
}
constexpr bool is_sharing_violation(const OsError& e) { return e.code == kErrSharingViolation; }
constexpr bool is_access_denied(const OsError& e) { return e.code == kErrAccessDenied; }
constexpr bool is_cannot_access(const OsError& e) { return e.code == kErrCantAccessFile; }

// The launcher's own error when no local application data folder resolves.
inline OsError local_app_data_unavailable() { return OsError{kErrFileNotFound, 0, true}; }

// Success, or the error of the failed step.
using Status = std::optional<OsError>;

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(OsError error) : v_(error) {}       // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  const OsError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, OsError> v_;
};

// An open file; closed when destroyed.
class OsFile {
 public:
  OsFile() = default;
  explicit OsFile(std::intptr_t handle) : h_(handle) {}
  OsFile(OsFile&& o) noexcept : h_(std::exchange(o.h_, kNone)) {}
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;
  ~OsFile() { close(); }

  bool is_open() const { return h_ != kNone; }
  std::intptr_t handle() const { return h_; }
  void close();
  Status write_all(std::span<const std::uint8_t> bytes);
  Status write_all(std::string_view text) {
    return write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Replaces the whole content of the file by `text`.
  Status replace_content(std::string_view text);
  // One read of at most `out.size()` bytes; the count read.
  Result<std::size_t> read_once(std::span<std::uint8_t> out);

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t h_ = kNone;
};

// What a path names. `status` follows links; `link_status` does not follow a
// link (or other reparse point) at the end of the path.
enum class Kind { File, Directory, Link, Other };

// A started child process.
class Process {
 public:
  virtual ~Process() = default;
  virtual std::uint32_t pid() const = 0;
  // The exit code when the process has ended, nothing while it runs.
  virtual Result<std::optional<std::uint32_t>> try_wait() = 0;
  // Waits without limit for the end; the exit code.
  virtual Result<std::uint32_t> wait() = 0;
  // Ends the process with exit code `code`; errors are the caller's to ignore.
  virtual Status terminate(std::uint32_t code) = 0;
};

struct ProcessDesc {
  Path program;                // absolute
  std::vector<OsString> args;  // each one argument, program name excluded
  Path cwd;
  // Environment as NAME=VALUE entries; nothing means the launcher's own.
  std::optional<std::vector<OsString>> env;
  // true: standard input, output and error go to the null device, except
  // error, which goes to `stderr_file` when given. false: all three inherited.
  bool null_streams = true;
  const OsFile* stderr_file = nullptr;
};

class Os {
 public:
  virtual ~Os() = default;

  // Process and its environment.
  virtual std::vector<OsString> user_args() = 0;  // after the program name
  virtual Result<Path> exe_path() = 0;
  virtual std::uint32_t own_pid() = 0;
  virtual std::vector<OsString> environment() = 0;  // NAME=VALUE entries
  virtual std::optional<OsString> get_env(std::string_view name) = 0;
  virtual Result<std::unique_ptr<Process>> spawn(const ProcessDesc& desc) = 0;

  // Files and folders.
  // Opens the path with no access rights (folders too): success means it exists.
  virtual Status probe(const Path& p) = 0;
  // The system's final path of an existing folder.
  virtual Result<Path> final_path(const Path& p) = 0;
  virtual Status create_dirs(const Path& p) = 0;
  // Read and write access, created when missing, no sharing with anyone.
  virtual Result<OsFile> open_exclusive(const Path& p) = 0;
  virtual Result<OsFile> open_read(const Path& p) = 0;
  // Write access, fails when the file exists; others may read, write, delete.
  virtual Result<OsFile> create_new(const Path& p) = 0;
  virtual Result<OsFile> open_append(const Path& p) = 0;
  // Creates or truncates the file and writes `content`.
  virtual Status write_file(const Path& p, std::string_view content) = 0;
  virtual Result<Kind> status(const Path& p) = 0;
  virtual Result<Kind> link_status(const Path& p) = 0;
  virtual Status remove_file(const Path& p) = 0;
  // Removes an empty folder.
  virtual Status remove_dir(const Path& p) = 0;
  // Removes a link or reparse point itself, never what it points at.
  virtual Status remove_link(const Path& p) = 0;
  // Renames; an existing file at `to` is replaced.
  virtual Status rename(const Path& from, const Path& to) = 0;
  virtual Status copy_file(const Path& from, const Path& to) = 0;  // replaces `to`
  virtual Result<std::vector<OsString>> list_dir(const Path& p) = 0;

  // Shell services.
  virtual std::optional<Path> known_local_app_data() = 0;
  virtual Path temp_dir() = 0;
  virtual void message_box(std::string_view text_utf8, std::string_view caption_utf8) = 0;
  virtual std::uint16_t ui_language() = 0;                  // a Windows LANGID
  virtual std::string error_message(const OsError& e) = 0;  // system text, UTF-8

  // Time.
  virtual std::uint64_t system_time() = 0;  // 100 ns units since 1601-01-01 UTC
  virtual std::int64_t now_ns() = 0;        // monotonic
  virtual void sleep_ms(std::uint32_t ms) = 0;
};

// The real backend of this platform.
Os& native_os();
// Hands the program's arguments to the POSIX backend (Windows reads its
// own command line; there this does nothing).
void set_process_args(int argc, char** argv);

// Text of operating-system strings: UTF-16 or bytes to UTF-8, each invalid
// sequence replaced by U+FFFD.
std::string os_to_utf8(const OsString& s);
std::string path_to_utf8(const Path& p);
// UTF-8 (from the launcher's own literals and texts) to an OS string.
OsString utf8_to_os(std::string_view s);
// UTF-8 to UTF-16 with a terminating NUL.
std::u16string to_wide_nul(std::string_view utf8);
// Lossy UTF-8 decoding: each invalid sequence becomes U+FFFD.
std::u32string utf8_decode_lossy(std::string_view bytes);
std::string utf8_encode(std::u32string_view cps);
// Full Unicode lower-casing (no language rules).
std::string unicode_lower(std::string_view utf8);

// Environment names compare as the platform's environment does (without
// regard to case on Windows); `name_of` is the part of NAME=VALUE before the
// separating equals sign (a leading equals sign belongs to the name).
OsString env_entry_name(const OsString& entry);
bool env_name_equal(const OsString& a, std::string_view name_ascii);

// One argument quoted for a Windows command line so that the standard
// splitting gives it back unchanged.
std::u16string quote_windows_arg(std::u16string_view arg);

}  // namespace vntl

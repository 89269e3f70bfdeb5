// Win32 backend of the operating-system layer.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "os.hpp"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Carries out the launcher's file, process, shell and clock requests with Win32 calls. The opening
// methods go through create, which wraps the handle in an OsFile that closes it, and failures are
// read with last_error straight after the failing call. spawn builds the command line, environment
// block and list of inheritable handles, then hands the process handle to a WinProcess. Text comes
// in as UTF-8 and is widened on the way to the system. Calls that fill a buffer of unknown size
// are repeated with a larger one or asked for the size first.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vntl {
namespace {

OsError win_error(DWORD e) {
  // Both fields get the same number, since the shared code space is Windows' own.
  return OsError{static_cast<std::uint32_t>(e), static_cast<int>(e), false};
}
// The next Win32 call may overwrite the thread's last error, so this has to run before any
// cleanup.
OsError last_error() { return win_error(GetLastError()); }

std::wstring wide(std::string_view utf8) {
  std::u16string w = to_wide_nul(utf8);
  // Drops the terminating NUL, so that size() counts the text alone: "ab" arrives as three units
  // and leaves as two.
  return std::wstring(w.begin(), w.end() - 1);
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Lets others read, write, rename and delete the file while the launcher has it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<OsFile> create(const Path& p, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags = 0) {
  HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, disposition,
                         flags | FILE_ATTRIBUTE_NORMAL, nullptr);
  // INVALID_HANDLE_VALUE is -1, the same number as OsFile::kNone, so without this test a failure
  // would pass for a closed file.
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return OsFile(reinterpret_cast<std::intptr_t>(h));
}

// Metadata of the path's target (links followed).
Result<DWORD> followed_attributes(const Path& p) {
  // Access 0 asks for metadata only, so no read right on the content is needed. Folders can be
  // opened only with FILE_FLAG_BACKUP_SEMANTICS.
  auto f = create(p, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!f) return f.error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(as_handle(f->handle()), &info)) return last_error();
  return info.dwFileAttributes;
}

// Owns the process handle. While it is open the system keeps the exit code and does not reuse the
// pid, so nothing needs to be cached here.
class WinProcess final : public Process {
 public:
  WinProcess(HANDLE h, DWORD pid) : h_(h), pid_(pid) {}
  ~WinProcess() override { CloseHandle(h_); }
  std::uint32_t pid() const override { return pid_; }
  Result<std::optional<std::uint32_t>> try_wait() override {
    // A wait of zero length tells running from ended. The exit code alone could not: a child may
    // really end with 259, the value Windows gives for one still running.
    const DWORD r = WaitForSingleObject(h_, 0);
    if (r == WAIT_TIMEOUT) return std::optional<std::uint32_t>();
    if (r != WAIT_OBJECT_0) return last_error();
    return code();
  }
  Result<std::uint32_t> wait() override {
    if (WaitForSingleObject(h_, INFINITE) != WAIT_OBJECT_0) return last_error();
    auto c = code();
    if (!c) return c.error();
    // code() puts a value into every successful result, so the inner optional is never empty here.
    return *c.value();
  }
  Status terminate(std::uint32_t c) override {
    // Only starts the ending of the process; call wait() to know that it is over.
    if (!TerminateProcess(h_, c)) return last_error();
    return std::nullopt;
  }

 private:
  Result<std::optional<std::uint32_t>> code() {
    DWORD c = 0;
    if (!GetExitCodeProcess(h_, &c)) return last_error();
    return std::optional<std::uint32_t>(c);
  }
  HANDLE h_;
  DWORD pid_;
};

// An inheritable handle on the null device, for the child's standard streams.
HANDLE open_null(DWORD access) {
  // TRUE makes the handle inheritable, which the child's streams require.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                     nullptr);
}

class WinOs final : public Os {
 public:
  std::vector<OsString> user_args() override {
    std::vector<OsString> out;
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv == nullptr) return out;
    // Skips the program name. The strings live in one block, so they are copied before LocalFree.
    for (int i = 1; i < n; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
  }

  Result<Path> exe_path() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return last_error();
      // A result equal to the buffer size means the path was cut. The buffer doubles from 260
      // until it reaches 33280, past the 32768 limit, and only then does the call give up.
      if (n < buf.size()) {
        buf.resize(n);
        return Path(buf);
      }
      if (buf.size() >= 32768) return win_error(ERROR_INSUFFICIENT_BUFFER);
      buf.resize(buf.size() * 2);
    }
  }

  std::uint32_t own_pid() override { return GetCurrentProcessId(); }

  std::vector<OsString> environment() override {
    std::vector<OsString> out;
    LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) return out;
    // The block is a run of NUL-terminated strings closed by an empty one: A=1, NUL, B=2, NUL, NUL
    // gives two entries.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) out.emplace_back(p);
    FreeEnvironmentStringsW(block);
    return out;
  }

  std::optional<OsString> get_env(std::string_view name) override {
    const std::wstring n = wide(name);
    // Asked without a buffer, the call returns the size with the NUL: 4 for "abc".
    const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring v(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(n.c_str(), v.data(), size);
    // On success the count leaves out the NUL. A variable set to an empty text gives 0 and reads
    // as unset, and so does one that grew between the two calls.
    if (got == 0 || got >= size) return std::nullopt;
    v.resize(got);
    return v;
  }

  Result<std::unique_ptr<Process>> spawn(const ProcessDesc& d) override {
    // The program comes first on the command line as well, because the child takes its first word
    // as the program name.
    std::wstring cmd = quoted(d.program.native());
    for (const auto& a : d.args) cmd += L' ' + quoted(a);
    std::wstring env_block;
    if (d.env) {
      // Each entry keeps its own NUL and one more closes the block. An empty list still needs two
      // NULs, which the next line provides.
      for (const auto& e : *d.env) env_block += e + L'\0';
      if (env_block.empty()) env_block += L'\0';
      env_block += L'\0';
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    // Kept apart from err, which later holds the same handle, so that cleanup closes it once.
    HANDLE err_dup = nullptr;
    std::vector<std::uint8_t> attr_buf;
    HANDLE list[3];
    BOOL inherit = FALSE;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    // Runs on success as well: the child has its own copies by then, and the launcher's would
    // otherwise stay open.
    auto cleanup = [&] {
      for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr && h != err_dup) CloseHandle(h);
      }
      if (err_dup != nullptr) CloseHandle(err_dup);
      if (!attr_buf.empty()) DeleteProcThreadAttributeList(si.lpAttributeList);
    };
    if (d.null_streams) {
      in = open_null(GENERIC_READ);
      out = open_null(GENERIC_WRITE);
      if (d.stderr_file != nullptr && d.stderr_file->is_open()) {
        // An inheritable duplicate, so the launcher's own handle stays private.
        if (!DuplicateHandle(GetCurrentProcess(), as_handle(d.stderr_file->handle()),
                             GetCurrentProcess(), &err_dup, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
          // Saved first, because closing handles in cleanup can change the last error.
          const OsError e = last_error();
          cleanup();
          return e;
        }
        err = err_dup;
      } else {
        err = open_null(GENERIC_WRITE);
      }
      if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
          err == INVALID_HANDLE_VALUE) {
        const OsError e = last_error();
        cleanup();
        return e;
      }
      si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      si.StartupInfo.hStdInput = in;
      si.StartupInfo.hStdOutput = out;
      si.StartupInfo.hStdError = err;
      // The child inherits these three handles and nothing else.
      SIZE_T size = 0;
      // Expected to fail: with no buffer it only reports the size needed.
      InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      attr_buf.resize(size);
      si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
      // The attribute list stores a pointer to this array, not its content, so the array is
      // declared outside the block and lives until CreateProcessW has run.
      list[0] = in, list[1] = out, list[2] = err;
      if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
          !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                     sizeof(list), nullptr, nullptr)) {
        const OsError e = last_error();
        attr_buf.clear();
        cleanup();
        return e;
      }
      // A handle list works only when inheritance is switched on; the list then narrows it to the
      // three streams.
      inherit = TRUE;
      // Tells CreateProcessW to look beyond the plain STARTUPINFOW, where the attribute list sits.
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    // cmd is passed as writable memory because CreateProcessW may alter the command line in place.
    // A null environment gives the child the launcher's own.
    const BOOL ok = CreateProcessW(d.program.c_str(), cmd.data(), nullptr, nullptr, inherit, flags,
                                   d.env ? env_block.data() : nullptr, d.cwd.c_str(),
                                   reinterpret_cast<STARTUPINFOW*>(&si), &pi);
    const OsError e = last_error();
    cleanup();
    if (!ok) return e;
    // The thread handle is not needed; the process handle passes to WinProcess, which closes it.
    CloseHandle(pi.hThread);
    return std::unique_ptr<Process>(std::make_unique<WinProcess>(pi.hProcess, pi.dwProcessId));
  }

  Status probe(const Path& p) override {
    auto f = create(p, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!f) return f.error();
    return std::nullopt;
  }

  Result<Path> final_path(const Path& p) override {
    auto f = create(p, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!f) return f.error();
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetFinalPathNameByHandleW(as_handle(f->handle()), buf.data(),
                                                static_cast<DWORD>(buf.size()), 0);
      if (n == 0) return last_error();
      if (n < buf.size()) {
        buf.resize(n);
        return Path(buf);
      }
      // When the buffer is too small, n is the size needed, so the next round normally fits.
      buf.resize(n + 1);
    }
  }

  Status create_dirs(const Path& p) override {
    if (auto a = followed_attributes(p); a && (*a & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    const Path parent = p.parent_path();
    if (!parent.empty() && parent != p) {
      if (auto e = create_dirs(parent)) return e;
    }
    if (!CreateDirectoryW(p.c_str(), nullptr)) {
      const DWORD e = GetLastError();
      // Another process may have created the folder since the check above. That counts as success,
      // while a file of that name keeps the error.
      if (e == ERROR_ALREADY_EXISTS) {
        if (auto a = followed_attributes(p); a && (*a & FILE_ATTRIBUTE_DIRECTORY))
          return std::nullopt;
      }
      return win_error(e);
    }
    return std::nullopt;
  }

  Result<OsFile> open_exclusive(const Path& p) override {
    // Share mode 0 refuses others who ask to read or write while the handle is open, and they get
    // a sharing violation. OPEN_ALWAYS creates a missing file and keeps the content of an existing
    // one.
    return create(p, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
  }
  Result<OsFile> open_read(const Path& p) override {
    return create(p, GENERIC_READ, kShareAll, OPEN_EXISTING);
  }
  Result<OsFile> create_new(const Path& p) override {
    return create(p, GENERIC_WRITE, kShareAll, CREATE_NEW);
  }
  Result<OsFile> open_append(const Path& p) override {
    // With the append right but no general write right, the system puts each write at the end of
    // the file. A missing file is an error.
    return create(p, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, OPEN_EXISTING);
  }

  Status write_file(const Path& p, std::string_view content) override {
    auto f = create(p, GENERIC_WRITE, kShareAll, CREATE_ALWAYS);
    if (!f) return f.error();
    return f->write_all(content);
  }

  Result<Kind> status(const Path& p) override {
    auto a = followed_attributes(p);
    if (!a) return a.error();
    return (*a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::File;
  }

  Result<Kind> link_status(const Path& p) override {
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_error();
    // Tested before the directory bit, because a junction or folder link carries both.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::Link;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::File;
  }

  Status remove_file(const Path& p) override {
    if (!DeleteFileW(p.c_str())) return last_error();
    return std::nullopt;
  }
  Status remove_dir(const Path& p) override {
    if (!RemoveDirectoryW(p.c_str())) return last_error();
    return std::nullopt;
  }
  Status remove_link(const Path& p) override {
    // A directory link or junction goes with RemoveDirectoryW, which removes
    // the reparse point and leaves its target alone.
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_error();
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? remove_dir(p) : remove_file(p);
  }

  Status rename(const Path& from, const Path& to) override {
    // Without the flag that allows copying, a move of a file to another volume fails.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    return std::nullopt;
  }

  Status copy_file(const Path& from, const Path& to) override {
    // FALSE means an existing target is no error and is overwritten.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return last_error();
    return std::nullopt;
  }

  Result<std::vector<OsString>> list_dir(const Path& p) override {
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((p / L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    std::vector<OsString> names;
    do {
      const std::wstring_view n(fd.cFileName);
      if (n != L"." && n != L"..") names.emplace_back(n);
    } while (FindNextFileW(h, &fd));
    // Read before FindClose can change it. Only ERROR_NO_MORE_FILES is a normal end; after any
    // other error the partial list is dropped.
    const DWORD e = GetLastError();
    FindClose(h);
    if (e != ERROR_NO_MORE_FILES) return win_error(e);
    return names;
  }

  std::optional<Path> known_local_app_data() override {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    std::optional<Path> out;
    if (SUCCEEDED(hr) && raw != nullptr) out = Path(raw);
    // The buffer has to be released even when the call failed; a null pointer is accepted.
    CoTaskMemFree(raw);
    return out;
  }

  Path temp_dir() override {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    // A count above the buffer limit is the size needed, not a path, so it leads to the fixed
    // folder just as a failure does.
    if (n == 0 || n > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
    return Path(std::wstring(buf, n));
  }

  void message_box(std::string_view text, std::string_view caption) override {
    // The locals keep both texts alive while the box is open; the call returns when the user
    // closes it.
    const std::u16string t = to_wide_nul(text), c = to_wide_nul(caption);
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(t.c_str()), reinterpret_cast<LPCWSTR>(c.c_str()),
                MB_ICONERROR | MB_SETFOREGROUND);
  }

  std::uint16_t ui_language() override { return GetUserDefaultUILanguage(); }

  std::string error_message(const OsError& e) override {
    LPWSTR buf = nullptr;
    // The system allocates the text and stores its address in buf, hence the cast of &buf.
    // Ignoring inserts leaves marks such as %1 as they are, since no arguments are passed. A code
    // without a text gives an empty string.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(e.native), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    std::wstring text = n != 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
    LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return os_to_utf8(text);
  }

  std::uint64_t system_time() override {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    // Joins the two halves: high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  }

  std::int64_t now_ns() override {
    LARGE_INTEGER f{}, c{};
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    // Whole seconds and the rest are converted apart, because the full count times 1000000000
    // would overflow 64 bits after about 15 minutes at 10 MHz. At that rate 25000000 ticks give 2
    // s and 5000000 ticks, together 2500000000 ns.
    const std::int64_t s = c.QuadPart / f.QuadPart, r = c.QuadPart % f.QuadPart;
    return s * 1000000000 + r * 1000000000 / f.QuadPart;
  }

  void sleep_ms(std::uint32_t ms) override {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    // Systems that do not know the high-resolution flag refuse the first call, so an ordinary
    // timer is tried, and Sleep if that fails too.
    if (t == nullptr) t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    LARGE_INTEGER due{};
    // Negative means relative to now: 30 ms becomes -300000. The cast comes first so that the sum
    // is done in signed 64 bits.
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, 100 ns units
    if (t != nullptr && SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(t, INFINITE);
    } else {
      Sleep(ms);
    }
    if (t != nullptr) CloseHandle(t);
  }

 private:
  static std::wstring quoted(const std::wstring& s) {
    const std::u16string q = quote_windows_arg(
        std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
    return std::wstring(q.begin(), q.end());
  }
};

}  // namespace

void set_process_args(int, char**) {}

Os& native_os() {
  static WinOs os;
  return os;
}

bool env_name_equal(const OsString& a, std::string_view name) {
  const std::wstring b = wide(name);
  // Compares code units without regard to case and without language rules, so Path equals PATH
  // under any locale.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    close();
    // Empties the source, so that its destructor does not close the handle taken over here.
    h_ = std::exchange(o.h_, kNone);
  }
  return *this;
}

void OsFile::close() {
  if (h_ != kNone) CloseHandle(as_handle(h_));
  // Makes a second close, such as the destructor's, do nothing.
  h_ = kNone;
}

Status OsFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so large content goes out in pieces of at most 1 GiB: 2.5
    // GiB takes pieces of 1, 1 and 0.5.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(as_handle(h_), bytes.data(), chunk, &n, nullptr)) return last_error();
    bytes = bytes.subspan(n);
  }
  return std::nullopt;
}

Status OsFile::replace_content(std::string_view text) {
  LARGE_INTEGER zero{};
  // Must come before SetEndOfFile, which cuts at the current position: after writing "hello" that
  // is 5, and the old text would stay.
  if (!SetFilePointerEx(as_handle(h_), zero, nullptr, FILE_BEGIN)) return last_error();
  if (!SetEndOfFile(as_handle(h_))) return last_error();
  return write_all(text);
}

Result<std::size_t> OsFile::read_once(std::span<std::uint8_t> out) {
  DWORD n = 0;
  // A larger buffer is only partly filled, which the returned count shows; 0 at the end of a file
  // is a success.
  const DWORD want = out.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(out.size());
  if (!ReadFile(as_handle(h_), out.data(), want, &n, nullptr)) return last_error();
  return static_cast<std::size_t>(n);
}

}  // namespace vntl
#endif

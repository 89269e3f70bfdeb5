/*
 * Answers questions about processors, thread names and priorities through Win32 in one branch and
 * POSIX calls in the other, with Linux taking its own path for priorities and listings. A system
 * call that fails turns into a neutral result, such as nullopt, an empty string, step 0 or false.
 * On Windows the listing and the queries about the calling thread go through the same two helpers,
 * so they agree on names and steps. On Linux both give the negated nice value, read by getpriority
 * for the caller and from procfs for the listing.
 */
#include "platform/thread.hpp"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <bit>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#endif
#endif

namespace vntcore::platform {

#ifdef _WIN32

namespace {

// SetThreadDescription and GetThreadDescription exist from Windows 10 1607;
// they are looked up at run time so the library still loads on older systems.
using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Gives null when the function is absent, so callers must test the pointer before calling through
// it. They keep it in a static local, which limits the lookup to the first call.
template <class Fn>
Fn kernel32_function(const char* name) noexcept {
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  if (k32 == nullptr) return nullptr;
  // Through void(*)() so the compiler accepts the change of function type.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(k32, name)));
}

}  // namespace

std::optional<std::size_t> available_parallelism() noexcept {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // Windows reports both masks as zero for a process whose threads span several processor groups,
  // hence the extra test. Otherwise each set bit is one usable processor: a mask of binary 1011
  // gives 3.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (info.dwNumberOfProcessors == 0) return std::nullopt;
  return static_cast<std::size_t>(info.dwNumberOfProcessors);
}

void set_current_thread_name(std::string_view name) noexcept {
  static const SetDescriptionFn set_description =
      kernel32_function<SetDescriptionFn>("SetThreadDescription");
  // UTF-8 never turns into more UTF-16 units than it has bytes, so a name of up to 255 bytes fits
  // in the buffer with its terminator. Longer names leave the thread's name as it was.
  if (set_description == nullptr || name.size() > 255) return;
  wchar_t wide[256];
  int n = 0;
  // MultiByteToWideChar treats a length of 0 as an error, so an empty name skips the conversion
  // and sets an empty description.
  if (!name.empty()) {
    n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide, 255);
    if (n <= 0) return;
  }
  wide[n] = L'\0';
  set_description(GetCurrentThread(), wide);
}

namespace {

std::string thread_description(HANDLE thread) {
  static const GetDescriptionFn get_description =
      kernel32_function<GetDescriptionFn>("GetThreadDescription");
  if (get_description == nullptr) return {};
  PWSTR wide = nullptr;
  if (FAILED(get_description(thread, &wide)) || wide == nullptr) return {};
  std::string out;
  // With -1 as the input length the count includes the terminator: "abc" gives n = 4, the second
  // call writes four bytes, and the last resize drops the zero to leave 3. An empty description
  // gives n = 1 and needs no conversion.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n > 1) {
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
  }
  // GetThreadDescription allocates the string and leaves it to the caller to free with LocalFree.
  LocalFree(wide);
  return out;
}

int priority_step(HANDLE thread) noexcept {
  const int p = GetThreadPriority(thread);
  // The error value is a very large integer, so it is mapped to 0, the normal level, before it can
  // pass for a priority.
  return p == THREAD_PRIORITY_ERROR_RETURN ? 0 : p;
}

}  // namespace

std::string current_thread_name() { return thread_description(GetCurrentThread()); }

std::vector<ThreadListing> process_threads() {
  std::vector<ThreadListing> out;
  // A thread snapshot covers the whole system whatever process id is passed, which is why the loop
  // filters by owner.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry;
  // Thread32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID != self) continue;
    HANDLE t = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    // A thread may have ended since the snapshot was taken; one that cannot be opened is left out
    // of the list.
    if (t == nullptr) continue;
    out.push_back(ThreadListing{thread_description(t), priority_step(t)});
    CloseHandle(t);
  }
  CloseHandle(snap);
  return out;
}

bool raise_current_thread_priority() noexcept {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

int current_thread_priority_step() noexcept { return priority_step(GetCurrentThread()); }

#else  // POSIX

std::optional<std::size_t> available_parallelism() noexcept {
#if defined(__linux__)
  // The affinity mask honours taskset and container CPU sets; a mask too
  // small for the machine falls through to the online count.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::size_t>(online);
  return std::nullopt;
}

void set_current_thread_name(std::string_view name) noexcept {
#if defined(__linux__) || defined(__APPLE__)
  // Linux keeps at most 15 bytes and refuses longer names outright.
  char buf[16];
  // One byte stays free for the terminator, so a 20-byte name is copied as its first 15 bytes.
  const std::size_t n = std::min<std::size_t>(name.size(), sizeof(buf) - 1);
  std::copy_n(name.data(), n, buf);
  buf[n] = '\0';
#if defined(__APPLE__)
  // The macOS form takes no thread argument and names only the calling thread.
  pthread_setname_np(buf);
#else
  pthread_setname_np(pthread_self(), buf);
#endif
#else
  (void)name;
#endif
}

std::string current_thread_name() {
#if defined(__linux__) || defined(__APPLE__)
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof(buf)) != 0) return {};
  return std::string(buf);
#else
  return {};
#endif
}

#if defined(__linux__)

namespace {
// On Linux the nice value belongs to each thread, addressed by its thread id.
id_t current_tid() noexcept { return static_cast<id_t>(syscall(SYS_gettid)); }
}  // namespace

bool raise_current_thread_priority() noexcept {
  // -1 is also a valid nice value, so errno must be cleared first: only -1 together with a nonzero
  // errno means failure.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, current_tid());
  if (nice == -1 && errno != 0) return false;
  // -20 is the lowest nice value. Linux clamps a request below it and still reports success, so
  // without this test the function would return true though nothing changed.
  if (nice <= -20) return false;
  // A lower nice value means a higher priority: going from 0 to -1 moves the step from 0 to 1. The
  // system usually refuses this to a thread without the privilege or resource limit for it, and
  // the result is then false.
  return setpriority(PRIO_PROCESS, current_tid(), nice - 1) == 0;
}

int current_thread_priority_step() noexcept {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, current_tid());
  if (nice == -1 && errno != 0) return 0;
  return -nice;
}

std::vector<ThreadListing> process_threads() {
  namespace fs = std::filesystem;
  std::vector<ThreadListing> out;
  std::error_code ec;
  // If the directory cannot be opened, the error code overload yields an end iterator and the list
  // stays empty.
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/task", ec)) {
    ThreadListing t;
    std::ifstream comm(e.path() / "comm");
    std::getline(comm, t.name);
    // "tid (comm) state ppid ...": the nice value is the 19th field. The
    // name may hold spaces and parentheses, so fields count from the last ')'.
    std::ifstream stat_file(e.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                           std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    // A thread that ends during the listing may leave its files unreadable. It is still listed,
    // with whatever name was read and step 0.
    if (close != std::string::npos) {
      std::istringstream rest(stat.substr(close + 1));
      std::string field;
      // The first field after the name is number 3, so counting starts there and the 17th read is
      // field 19. A nice value of 5 becomes step -5.
      for (int i = 3; i <= 19 && rest >> field; ++i) {
        if (i == 19) t.priority_step = -std::atoi(field.c_str());
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

#else

bool raise_current_thread_priority() noexcept {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
  // The valid range depends on the scheduling policy, so the ceiling is asked for the thread's
  // current one. A thread already at the top reports false and keeps its priority.
  if (param.sched_priority >= sched_get_priority_max(policy)) return false;
  param.sched_priority += 1;
  return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

int current_thread_priority_step() noexcept {
  // Without a per-thread nice value there is no portable notion of the
  // normal level to count from.
  return 0;
}

std::vector<ThreadListing> process_threads() { return {}; }

#endif
#endif

}  // namespace vntcore::platform

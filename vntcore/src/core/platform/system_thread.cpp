/*
 * Runs a callable on a raw system thread and measures the process's memory. The callable and the
 * native handle share one heap block, which the new thread reaches by plain pointer, so that block
 * has to stay alive until the thread is joined.
 */
#include "platform/system_thread.hpp"

#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs; version 2 takes the kernel32 entry points.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace vntcore::platform {

struct SystemThread::Impl {
  std::function<void()> body;
  bool joined = false;
#ifdef _WIN32
  HANDLE handle = nullptr;
  static DWORD WINAPI run(LPVOID self) {
    static_cast<Impl*>(self)->body();
    return 0;
  }
#else
  pthread_t thread{};
  static void* run(void* self) {
    static_cast<Impl*>(self)->body();
    return nullptr;
  }
#endif
};

SystemThread::SystemThread(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}

std::unique_ptr<SystemThread> SystemThread::start(std::function<void()> body) {
  auto impl = std::make_unique<Impl>();
  // The body must be in place before the thread is created, since the thread may run at once.
  impl->body = std::move(body);
#ifdef _WIN32
  impl->handle = CreateThread(nullptr, 0, &Impl::run, impl.get(), 0, nullptr);
  if (impl->handle == nullptr) return nullptr;
#else
  if (pthread_create(&impl->thread, nullptr, &Impl::run, impl.get()) != 0) return nullptr;
#endif
  // Moving the pointer leaves the block at its address, so the running thread's pointer stays
  // valid.
  return std::unique_ptr<SystemThread>(new SystemThread(std::move(impl)));
}

void SystemThread::join() noexcept {
  if (impl_->joined) return;
  // A handle may be joined and closed only once; the flag makes the destructor's join harmless
  // after an explicit one.
  impl_->joined = true;
#ifdef _WIN32
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
#else
  pthread_join(impl_->thread, nullptr);
#endif
}

SystemThread::~SystemThread() { join(); }

std::optional<std::size_t> process_memory_bytes() noexcept {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters))
    return std::nullopt;
  return static_cast<std::size_t>(counters.PrivateUsage);
#elif defined(__linux__)
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return std::nullopt;
  unsigned long pages = 0, resident = 0;
  // The first two fields are the total and resident sizes in pages; only the second is used.
  const int n = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  if (n != 2 || page <= 0) return std::nullopt;
  // For example, 500 resident pages of 4096 bytes give 2048000.
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(page);
#else
  return std::nullopt;
#endif
}

}  // namespace vntcore::platform

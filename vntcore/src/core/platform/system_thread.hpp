// Threads started with the operating system's own call, as a host's runtime
// starts the threads that call the library (CreateThread on Windows,
// pthread_create elsewhere), and the memory the process holds. Used by the
// tests that start and end host threads in waves.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace vntcore::platform {

class SystemThread {
 public:
  // Starts body on a new thread; nullptr when the system refuses the thread.
  // Whatever body throws ends the process, as on any thread.
  static std::unique_ptr<SystemThread> start(std::function<void()> body);

  // Waits for the thread to end (once; later calls return at once).
  void join() noexcept;

  // Joins the thread if that was not done yet.
  ~SystemThread();
  SystemThread(const SystemThread&) = delete;
  SystemThread& operator=(const SystemThread&) = delete;

  struct Impl;

 private:
  explicit SystemThread(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// The memory the process holds now: private committed bytes on Windows, the
// resident set on Linux; nothing where the system cannot tell.
std::optional<std::size_t> process_memory_bytes() noexcept;

}  // namespace vntcore::platform

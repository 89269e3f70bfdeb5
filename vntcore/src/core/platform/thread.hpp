// Thread services of the operating system: processor count, thread names and
// thread priority. Used by the worker pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vntcore::platform {

// Number of processors this process may run on, or nothing when the system
// cannot tell.
std::optional<std::size_t> available_parallelism() noexcept;

// Gives the calling thread a name that debuggers and process listings show.
// Names longer than the system allows are cut (15 bytes on Linux). Best
// effort: a refusal is ignored.
void set_current_thread_name(std::string_view name) noexcept;

// The calling thread's name as the system reports it; empty when it has none
// or the system cannot tell.
std::string current_thread_name();

// Raises the calling thread's scheduling priority one step above its current
// level (Windows THREAD_PRIORITY_ABOVE_NORMAL; one nice level down on
// Linux). Returns whether the system accepted the change.
bool raise_current_thread_priority() noexcept;

// The calling thread's priority in steps above normal: 0 normal, 1 one step
// above (Windows thread priority value; minus the nice value on Linux; 0 on
// other systems, which give no per-thread normal level to count from).
int current_thread_priority_step() noexcept;

// One thread of this process as the system lists it.
struct ThreadListing {
  std::string name;       // empty when the thread has none
  int priority_step = 0;  // as current_thread_priority_step() would give on it
};

// Every thread of this process (Linux: /proc/self/task; Windows: a thread
// snapshot). Empty where the system gives no such list.
std::vector<ThreadListing> process_threads();

}  // namespace vntcore::platform

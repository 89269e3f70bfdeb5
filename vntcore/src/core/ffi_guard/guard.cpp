#include "ffi_guard/guard.hpp"

#include <atomic>
#include <mutex>

#include "ffi_guard/fault.hpp"

namespace vntcore::ffi_guard {
namespace {

std::atomic<std::uint64_t> g_fault_count{0};

// std::mutex has no poisoned state, so a fault while it is held cannot
// disable the record; the swap and copy below cannot throw while locked.
std::mutex& message_lock() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& last_message() {
  static std::optional<std::string> msg;
  return msg;
}

}  // namespace

std::string format_fault_message(std::string_view context, std::string_view text) {
  std::string msg;
  msg.reserve(context.size() + 3 + text.size());
  msg.append(context).append(" : ").append(text);
  if (msg.size() > kMaxFaultMessageBytes) {
    std::size_t cut = kMaxFaultMessageBytes;
    // Move back over continuation bytes so the cut lands on a boundary.
    while (cut > 0 && (static_cast<unsigned char>(msg[cut]) & 0xC0) == 0x80) --cut;
    msg.resize(cut);
  }
  return msg;
}

void record_panic_text(std::string_view context, std::string_view text) noexcept {
  g_fault_count.fetch_add(1, std::memory_order_relaxed);
  try {
    std::optional<std::string> msg(format_fault_message(context, text));
    std::lock_guard<std::mutex> lock(message_lock());
    last_message().swap(msg);
  } catch (...) {
    // Out of memory while formatting: the count still holds the fault.
  }
}

// The text of a Fault, the engine's own; every other exception carries none
// (the standard library's what() is not the engine's text).
void ffi_guard_record_panic(std::string_view context, const std::exception_ptr& fault) noexcept {
  std::string_view text;
  std::string owned;
  try {
    if (fault) std::rethrow_exception(fault);
  } catch (const Fault& f) {
    try {
      owned = f.text();
      text = owned;
    } catch (...) {}
  } catch (...) {}
  record_panic_text(context, text);
}

std::uint64_t fault_count() noexcept { return g_fault_count.load(std::memory_order_relaxed); }

std::optional<std::string> last_fault_message() {
  std::lock_guard<std::mutex> lock(message_lock());
  return last_message();
}

}  // namespace vntcore::ffi_guard

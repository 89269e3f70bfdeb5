// Internal faults: failed internal checks and impossible states raise a Fault
// (the engine's one fault type), which the boundary guard stops at the edge of
// an operation body. Only a Fault carries a text into the fault record; any
// other exception (std::bad_alloc, a library's range error) records none.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vntcore {

class Fault : public std::exception {
 public:
  explicit Fault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

[[noreturn]] inline void fault(std::string text) { throw Fault(std::move(text)); }

}  // namespace vntcore

// An internal check: raises a Fault carrying `text` when `cond` is false.
#define VNT_CHECK(cond, text)            \
  do {                                   \
    if (!(cond)) ::vntcore::fault(text); \
  } while (0)

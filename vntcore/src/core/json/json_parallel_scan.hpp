// The structural scan of the parallel JSON reader: finds where the elements
// of a container stand without decoding them. Shared by the reader's planning
// and json_element_spans.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "json/json_internal.hpp"
#include "json/json_parallel.hpp"

namespace vntcore::json::scan {

inline constexpr std::size_t kNoScan = static_cast<std::size_t>(-1);

inline std::size_t skip_ws(std::string_view t, std::size_t p) noexcept {
  while (p < t.size() && detail::is_ws(static_cast<unsigned char>(t[p]))) ++p;
  return p;
}

// The scan of json_element_spans, one element at a time, so that a caller
// can work on the elements found so far while the scan goes on. A value that
// is an array or an object is passed over by bracket matching.
class ElementScanner {
 public:
  enum class Step { Element, Closed, Failed };

  ElementScanner(std::string_view text, std::size_t open) noexcept : text_(text), p_(open) {
    if (open >= text.size() || (text[open] != '[' && text[open] != '{')) {
      state_ = Step::Failed;
      return;
    }
    object_ = text[open] == '{';
    close_ = object_ ? '}' : ']';
    ++p_;
  }

  // The next element into span (Element), or the end of the container
  // (Closed, end() just after its closing bracket), or Failed.
  Step next(JsonElementSpan& span) noexcept;

  bool object() const noexcept { return object_; }
  std::size_t end() const noexcept { return p_; }

 private:
  Step fail() noexcept { return state_ = Step::Failed; }
  Step closed(std::size_t p) noexcept {
    p_ = p + 1;
    return state_ = Step::Closed;
  }

  std::string_view text_;
  std::size_t p_;
  bool object_ = false;
  char close_ = ']';
  bool started_ = false;
  Step state_ = Step::Element;
};

// json_element_spans into out: the end of the container, or kNoScan.
std::size_t element_spans_into(std::string_view text, std::size_t open,
                               std::vector<JsonElementSpan>& out);

}  // namespace vntcore::json::scan

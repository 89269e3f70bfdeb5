// Reading and writing large JSON documents on the worker pool.
//
// A document whose root is an object is cut at its top-level members; a
// member value of kJsonSplitValueBytes or more is cut further into runs of
// its own elements. Writing cuts an object into its members and large member
// values into runs. Whatever path runs, the result is exactly that of
// json_parse and json_write: value for value, byte for byte, error for error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace vntcore::json {

enum class JsonParseMode : std::uint32_t {
  Sequential,
  Parallel,
  Auto,  // parallel from kJsonParallelParseBytes of input (byte-order mark included)
};

// Input size from which Auto reads in parallel (0x60000).
inline constexpr std::size_t kJsonParallelParseBytes = 393216;
// Size of a top-level member's value text from which it is read in runs.
inline constexpr std::size_t kJsonSplitValueBytes = 65536;
// A run of elements closes once its elements reach this many bytes.
inline constexpr std::size_t kJsonRunBytes = 32768;
// Size estimate from which json_object_to_canonical_bytes writes in parallel (0x20000).
inline constexpr std::size_t kJsonParallelWriteBytes = 131072;
// A member value is written in runs from this many array elements or object members.
inline constexpr std::size_t kJsonWriteSplitElements = 2;
inline constexpr std::size_t kJsonWriteSplitMembers = 64;
// Smallest run of object members the writer makes.
inline constexpr std::size_t kJsonWriteMinMemberRun = 16;

// json_parse(bytes), read on the pool when mode says so (see JsonParseMode).
// A root that is not an object, and every fault of the text, reads as
// json_parse reads it.
JsonResult<JsonValue> json_parse_parallel(std::span<const std::uint8_t> bytes, JsonParseMode mode);
JsonResult<JsonValue> json_parse_parallel(std::string_view text, JsonParseMode mode);

// Where one element of a container stands in the text: for an object member
// its key (from the opening quote to just after the closing one) and its
// value; for an array element the value, with both key offsets 0.
struct JsonElementSpan {
  std::size_t key_start = 0;
  std::size_t key_end = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;  // just after the value

  friend bool operator==(const JsonElementSpan&, const JsonElementSpan&) = default;
};

struct JsonContainerSpans {
  std::vector<JsonElementSpan> elements;
  std::size_t end = 0;  // just after the closing bracket
};

// The elements of the array or object whose opening bracket is at text[open],
// found by a scan of the structure alone: strings are skipped (a backslash
// takes the byte after it), not decoded, and scalars are not checked. One
// trailing comma is accepted. Nothing when the structure does not scan: the
// text ends, a required quote, colon, comma or bracket is missing, a scalar
// is empty, or text[open] is not '[' or '{'.
std::optional<JsonContainerSpans> json_element_spans(std::string_view text, std::size_t open);

// Removes every member whose key repeats the key of an earlier member; the
// first occurrence keeps its value and its place.
void json_object_dedup_first(JsonObject& members);

// Appends the text of the object made of members: exactly the bytes of
// json_write of that object with the same sort_keys, whatever parallel is.
void json_write_object_parallel(std::vector<std::uint8_t>& out, const JsonObject& members,
                                bool sort_keys, bool parallel);

// The same for an object whose members are given in the order they are
// written, by pointers into trees that outlive the call (the canonical
// order, when the text is to be canonical, is the caller's to give).
void json_write_ordered_members_parallel(std::vector<std::uint8_t>& out,
                                         std::span<const JsonMember* const> order, bool sort_keys,
                                         bool parallel);

// The text of one member, key ':' value, with a large array or object value
// written in runs on the pool (the same bytes as the sequential writer).
std::vector<std::uint8_t> json_write_member_parallel(const JsonMember& member, bool sort_keys);

// The object in canonical order (sort_keys) in a new buffer reserved at
// size_estimate bytes; written in parallel from kJsonParallelWriteBytes.
std::vector<std::uint8_t> json_object_to_canonical_bytes(const JsonObject& members,
                                                         std::size_t size_estimate);

namespace detail {

// The cut points, which tests and the fuzz target shrink to reach the split
// paths with small inputs.
struct JsonParallelLimits {
  std::size_t split_value_bytes = kJsonSplitValueBytes;
  std::size_t run_bytes = kJsonRunBytes;
  std::size_t write_split_elements = kJsonWriteSplitElements;
  std::size_t write_split_members = kJsonWriteSplitMembers;
  std::size_t write_min_member_run = kJsonWriteMinMemberRun;
  // A parallel read scans this many bytes (or a 64th of the text, if more)
  // ahead of the reading.
  std::size_t scan_batch_bytes = std::size_t{1} << 20;
};

// One task of a parallel read: a whole top-level member, or the run
// [first, end) of the elements of a split member value.
struct JsonReadTask {
  std::size_t member = 0;
  bool run = false;
  std::size_t first = 0;
  std::size_t end = 0;

  friend bool operator==(const JsonReadTask&, const JsonReadTask&) = default;
};

// The tasks that read text (a valid UTF-8 text without byte-order mark whose
// root is an object), in text order; nothing when the structure does not scan.
std::optional<std::vector<JsonReadTask>> json_read_plan(std::string_view text,
                                                        const JsonParallelLimits& limits);

// The parallel read with the given limits; nothing when the attempt fails
// (the caller then reads sequentially).
std::optional<JsonValue> json_parse_parallel_attempt(std::span<const std::uint8_t> bytes,
                                                     const JsonParallelLimits& limits);

void json_write_object_parallel(std::vector<std::uint8_t>& out, const JsonObject& members,
                                bool sort_keys, bool parallel, const JsonParallelLimits& limits);
void json_write_ordered_members_parallel(std::vector<std::uint8_t>& out,
                                         std::span<const JsonMember* const> order, bool sort_keys,
                                         bool parallel, const JsonParallelLimits& limits);

// Items per run when the writer cuts a value of n array elements
// (object false) or n object members (object true) for `threads` workers.
std::size_t json_write_run_length(std::size_t n, std::size_t threads, bool object,
                                  const JsonParallelLimits& limits = {});

}  // namespace detail
}  // namespace vntcore::json

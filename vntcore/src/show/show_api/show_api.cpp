// The guarded bodies of the show operations.
#include "show_api/show_api.hpp"

#include "ffi_guard/guard.hpp"

namespace vntcore::show {
namespace {

// Hands the container, read and write operations on to the show library and shapes what comes
// back. Wrap, unwrap and both reads go through guard_or, which takes a context name, a fallback
// result and the body as a lambda. The plain read and write leave the parallel choice open with
// nullopt, while the forced forms pass on the caller's bool.
constexpr std::string_view kApiContext = "show_api";

// The fallback is an argument, so it is built on each call, before the body runs.
ShowReadResult guarded_read(std::string_view context, std::span<const std::uint8_t> data,
                            std::optional<bool> parallel) {
  return ffi_guard::guard_or(context, show_read_failure_result(kReasonPanic, false),
                             [&] { return show_read_document(data, parallel); });
}

}  // namespace

std::vector<std::uint8_t> show_vntproject_wrap(std::span<const std::uint8_t> payload, std::uint64_t revision) {
  return ffi_guard::guard_or(kApiContext, std::vector<std::uint8_t>{},
                             [&] { return show_container_encode(payload, revision); });
}

std::optional<ShowContainerPayload> show_vntproject_unwrap(std::span<const std::uint8_t> file) {
  return ffi_guard::guard_or(kApiContext, std::optional<ShowContainerPayload>{},
                             [&]() -> std::optional<ShowContainerPayload> {
                               auto opened = show_container_decode(file);
                               // The reason for the refusal is dropped here: the caller gets the
                               // same empty optional as after a fault.
                               if (!opened) return std::nullopt;
                               const ShowContainerView& v = opened.value();
                               // The result gets its own copy of the content, since v refers into
                               // opened, which ends with this lambda.
                               return ShowContainerPayload{v.revision, Bytes(v.content.begin(), v.content.end())};
                             });
}

ShowReadResult show_read(std::span<const std::uint8_t> data) { return guarded_read("show_read", data, std::nullopt); }

ShowReadResult show_read_forced(std::span<const std::uint8_t> data, bool parallel) {
  return guarded_read("show_read_forced", data, parallel);
}

Result<std::vector<std::uint8_t>> show_write(std::span<const std::uint8_t> document_json,
                                             std::span<const std::uint8_t> preserved) {
  return show_write_document(document_json, preserved, std::nullopt);
}

Result<std::vector<std::uint8_t>> show_write_forced(std::span<const std::uint8_t> document_json,
                                                    std::span<const std::uint8_t> preserved, bool parallel) {
  return show_write_document(document_json, preserved, parallel);
}

}  // namespace vntcore::show

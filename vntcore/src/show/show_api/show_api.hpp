// The show operations of the binding interface, each behind its boundary
// guard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "show/show.hpp"

namespace vntcore::show {

// The container of payload under revision; an empty list after an internal
// fault (recorded under "show_api").
std::vector<std::uint8_t> show_vntproject_wrap(std::span<const std::uint8_t> payload, std::uint64_t revision);

// The revision and a copy of the content of a valid container; absent for
// every refusal and after an internal fault (recorded under "show_api").
std::optional<ShowContainerPayload> show_vntproject_unwrap(std::span<const std::uint8_t> file);

// Reads a show container or raw show JSON; never fails. An internal fault
// gives the unreadable result with the reason "panique du cœur".
ShowReadResult show_read(std::span<const std::uint8_t> data);
ShowReadResult show_read_forced(std::span<const std::uint8_t> data, bool parallel);

// Writes the document back in sorted form with the preserved members put
// back; ShowJson, ShowDepth or ShowNotObject for input it cannot use.
Result<std::vector<std::uint8_t>> show_write(std::span<const std::uint8_t> document_json,
                                             std::span<const std::uint8_t> preserved);
Result<std::vector<std::uint8_t>> show_write_forced(std::span<const std::uint8_t> document_json,
                                                    std::span<const std::uint8_t> preserved, bool parallel);

namespace detail {

// The guarded bodies with the body passed in, so that tests can make it fault.
using ReadBody = ShowReadResult (*)(ByteView, std::optional<bool>);
using EncodeBody = Bytes (*)(ByteView, std::uint64_t);
using DecodeBody = Result<ShowContainerView> (*)(ByteView);
ShowReadResult read_guarded(std::string_view context, ByteView data, std::optional<bool> parallel, ReadBody body);
Bytes wrap_guarded(ByteView payload, std::uint64_t revision, EncodeBody body);
std::optional<ShowContainerPayload> unwrap_guarded(ByteView file, DecodeBody body);

}  // namespace detail
}  // namespace vntcore::show

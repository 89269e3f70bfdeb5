// The show operations of the binding interface, each behind its boundary
// guard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "show/show.hpp"

namespace vntcore::show {

// The container of payload under revision; an empty list after an internal
// fault (recorded under "show_api").
std::vector<std::uint8_t> show_vntproject_wrap(std::span<const std::uint8_t> payload,
                                               std::uint64_t revision);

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
                                                    std::span<const std::uint8_t> preserved,
                                                    bool parallel);

// The document marked as written by this engine (schema 3, or 4 kept, and
// the writer's field list), as canonical sorted JSON; the failure kinds of
// opening for input it cannot use. A document read as read-only (a newer
// writer) must not be stamped: the host keeps it as it is.
Result<std::vector<std::uint8_t>> show_stamp(std::span<const std::uint8_t> document_json);

// The writer schema this engine writes: always 3.
std::uint32_t show_writer_schema();

// The writer schema a document carries; 0 without a mark, for unreadable
// bytes and after an internal fault (recorded under "show_api").
std::uint32_t show_writer_schema_of(std::span<const std::uint8_t> document);

// The publishing machine's name, trimmed of white space; absent when the
// document names none, for unreadable bytes and after an internal fault
// (recorded under "show_api").
std::optional<std::string> show_writer_id(std::span<const std::uint8_t> document);

// The control and design parts of a document, both carrying the writer mark.
Result<ShowParts> show_split_parts(std::span<const std::uint8_t> document);

// The seven sections of a show packed into chunks of about chunk_bytes, and
// the rest; absent when the document cannot be opened or a project has no
// show object.
std::optional<ShowSections> show_decode_sections(std::span<const std::uint8_t> document,
                                                 std::uint32_t chunk_bytes);

// Completes an incoming document with what its writer did not know from the
// local copy; never fails. After an internal fault the incoming bytes come
// back with the vocabulary as given.
ShowMergeResult show_prepare_incoming(std::span<const std::uint8_t> incoming,
                                      const std::optional<std::vector<std::uint8_t>>& local,
                                      const std::optional<std::uint32_t>& writer_schema,
                                      const std::vector<std::string>& known_vocabulary);

// show_prepare_incoming with extra dictionary templates of the local copy.
ShowMergeResult show_prepare_incoming_maps(std::span<const std::uint8_t> incoming,
                                           const std::optional<std::vector<std::uint8_t>>& local,
                                           const std::optional<std::uint32_t>& writer_schema,
                                           const std::vector<std::string>& known_vocabulary,
                                           const std::vector<std::string>& map_templates);

namespace detail {

// The guarded bodies with the body passed in, so that tests can make it fault.
using ReadBody = ShowReadResult (*)(ByteView, std::optional<bool>);
using EncodeBody = Bytes (*)(ByteView, std::uint64_t);
using DecodeBody = Result<ShowContainerView> (*)(ByteView);
ShowReadResult read_guarded(std::string_view context, ByteView data, std::optional<bool> parallel,
                            ReadBody body);
Bytes wrap_guarded(ByteView payload, std::uint64_t revision, EncodeBody body);
std::optional<ShowContainerPayload> unwrap_guarded(ByteView file, DecodeBody body);
using SchemaBody = std::uint32_t (*)(ByteView);
using IdBody = std::optional<std::string> (*)(ByteView);
std::uint32_t writer_schema_guarded(ByteView document, SchemaBody body);
std::optional<std::string> writer_id_guarded(ByteView document, IdBody body);
using MergeBody = ShowMergeResult (*)(ByteView, const std::optional<Bytes>&,
                                      std::optional<std::uint32_t>, const std::vector<std::string>&,
                                      const std::vector<std::string>&);
ShowMergeResult merge_guarded(std::string_view context, ByteView incoming,
                              const std::optional<Bytes>& local,
                              std::optional<std::uint32_t> writer_schema,
                              const std::vector<std::string>& known_vocabulary,
                              const std::vector<std::string>& map_templates, MergeBody body);

}  // namespace detail
}  // namespace vntcore::show

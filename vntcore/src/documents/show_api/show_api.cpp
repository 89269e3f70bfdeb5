// The guarded bodies of the show operations.
#include "show_api/show_api.hpp"

#include "ffi_guard/guard.hpp"

namespace vntcore::show {
namespace detail {

// The container operations record their faults under the module's name.
constexpr std::string_view kApiContext = "show_api";

// The fallback is an argument of guard_or, so it is built on each call, before body runs. If body
// throws, the fault is recorded under context and the caller gets this result: no document, "{}"
// as preserved and one loss entry with an empty path. The parallel value is handed to body
// unchanged.
ShowReadResult read_guarded(std::string_view context, ByteView data, std::optional<bool> parallel,
                            ReadBody body) {
  return ffi_guard::guard_or(context, show_read_failure_result(kReasonPanic, false),
                             [&] { return body(data, parallel); });
}

// An exception in body becomes an empty list. No error value comes with it, so a caller must treat
// an empty result as a failed wrap.
Bytes wrap_guarded(ByteView payload, std::uint64_t revision, EncodeBody body) {
  return ffi_guard::guard_or(kApiContext, Bytes{}, [&] { return body(payload, revision); });
}

// Absent has two causes here: body refused the file, or something threw. Only the second one is
// recorded as a fault.
std::optional<ShowContainerPayload> unwrap_guarded(ByteView file, DecodeBody body) {
  return ffi_guard::guard_or(
      kApiContext, std::optional<ShowContainerPayload>{},
      [&]() -> std::optional<ShowContainerPayload> {
        auto opened = body(file);
        // A refusal is an ordinary return, so it leaves the fault count and the last fault message
        // as they were.
        if (!opened) return std::nullopt;
        const ShowContainerView& v = opened.value();
        // The payload gets its own copy of the content, so it stays valid after opened and the
        // buffer behind file are gone. The copy runs inside the guard, so a failed allocation also
        // ends as absent.
        return ShowContainerPayload{v.revision, Bytes(v.content.begin(), v.content.end())};
      });
}

std::uint32_t writer_schema_guarded(ByteView document, SchemaBody body) {
  return ffi_guard::guard_or(kApiContext, std::uint32_t{0}, [&] { return body(document); });
}

std::optional<std::string> writer_id_guarded(ByteView document, IdBody body) {
  return ffi_guard::guard_or(kApiContext, std::optional<std::string>{},
                             [&] { return body(document); });
}

// Does not use the plain guard_or form of its neighbours, because that would copy the whole
// incoming document on each call just to have a fallback ready. Here body runs in a try block and
// the copy is made only once it has thrown.
ShowMergeResult merge_guarded(std::string_view context, ByteView incoming,
                              const std::optional<Bytes>& local,
                              std::optional<std::uint32_t> writer_schema,
                              const std::vector<std::string>& known_vocabulary,
                              const std::vector<std::string>& map_templates, MergeBody body) {
  try {
    return body(incoming, local, writer_schema, known_vocabulary, map_templates);
  } catch (...) {
    // std::current_exception has to be called inside the handler; after it the exception is no
    // longer current and the record would lose its message.
    ffi_guard::ffi_guard_record_panic(context, std::current_exception());
  }
  // Built only after a fault: the fallback copies the input.
  return ffi_guard::guard_or(context, ShowMergeResult{}, [&] {
    // Building the fallback allocates and can throw too, hence the second guard: it then returns
    // an empty ShowMergeResult, whose merged bytes are empty as well. Otherwise only merged and
    // writer_vocabulary are filled, the latter in the given order with duplicates kept.
    ShowMergeResult fallback;
    fallback.merged.assign(incoming.begin(), incoming.end());
    fallback.writer_vocabulary = known_vocabulary;
    return fallback;
  });
}

}  // namespace detail

std::vector<std::uint8_t> show_vntproject_wrap(std::span<const std::uint8_t> payload,
                                               std::uint64_t revision) {
  return detail::wrap_guarded(payload, revision, &show_container_encode);
}

std::optional<ShowContainerPayload> show_vntproject_unwrap(std::span<const std::uint8_t> file) {
  return detail::unwrap_guarded(file, &show_container_decode);
}

// Passing nullopt is not the same as passing false: it states no choice about parallel reading,
// while show_read_forced states one.
ShowReadResult show_read(std::span<const std::uint8_t> data) {
  return detail::read_guarded("show_read", data, std::nullopt, &show_read_document);
}

ShowReadResult show_read_forced(std::span<const std::uint8_t> data, bool parallel) {
  return detail::read_guarded("show_read_forced", data, parallel, &show_read_document);
}

Result<std::vector<std::uint8_t>> show_write(std::span<const std::uint8_t> document_json,
                                             std::span<const std::uint8_t> preserved) {
  // Shares its body with show_write_forced; only the last argument differs, and nullopt leaves the
  // parallel choice open.
  return show_write_document(document_json, preserved, std::nullopt);
}

Result<std::vector<std::uint8_t>> show_write_forced(std::span<const std::uint8_t> document_json,
                                                    std::span<const std::uint8_t> preserved,
                                                    bool parallel) {
  return show_write_document(document_json, preserved, parallel);
}

Result<std::vector<std::uint8_t>> show_stamp(std::span<const std::uint8_t> document_json) {
  return show_stamp_document(document_json);
}

// Depends on no document; show_writer_schema_of reads the mark of a given one.
std::uint32_t show_writer_schema() { return kShowWriterSchema; }

std::uint32_t show_writer_schema_of(std::span<const std::uint8_t> document) {
  return detail::writer_schema_guarded(document, &show_document_writer_schema);
}

std::optional<std::string> show_writer_id(std::span<const std::uint8_t> document) {
  return detail::writer_id_guarded(document, &show_document_writer_id);
}

Result<ShowParts> show_split_parts(std::span<const std::uint8_t> document) {
  return show_split_document(document);
}

std::optional<ShowSections> show_decode_sections(std::span<const std::uint8_t> document,
                                                 std::uint32_t chunk_bytes) {
  return show_sections_of(document, chunk_bytes, std::nullopt);
}

// The same merge as show_prepare_incoming_maps with an empty template list. The context string
// differs, so that a recorded fault names the operation that was called.
ShowMergeResult show_prepare_incoming(std::span<const std::uint8_t> incoming,
                                      const std::optional<std::vector<std::uint8_t>>& local,
                                      const std::optional<std::uint32_t>& writer_schema,
                                      const std::vector<std::string>& known_vocabulary) {
  return detail::merge_guarded("show_prepare_incoming", incoming, local, writer_schema,
                               known_vocabulary, {}, &show_merge_incoming);
}

ShowMergeResult show_prepare_incoming_maps(std::span<const std::uint8_t> incoming,
                                           const std::optional<std::vector<std::uint8_t>>& local,
                                           const std::optional<std::uint32_t>& writer_schema,
                                           const std::vector<std::string>& known_vocabulary,
                                           const std::vector<std::string>& map_templates) {
  return detail::merge_guarded("show_prepare_incoming_maps", incoming, local, writer_schema,
                               known_vocabulary, map_templates, &show_merge_incoming);
}

}  // namespace vntcore::show

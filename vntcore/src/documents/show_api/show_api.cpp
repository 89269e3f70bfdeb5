// The show operations of the binding interface.
#include "show_api/show_api.hpp"

namespace vntcore::show {

ShowReadResult show_read_fault_answer() { return show_read_failure_result(kReasonPanic, false); }

ShowMergeResult show_merge_fault_answer(std::span<const std::uint8_t> incoming,
                                        const std::vector<std::string>& known_vocabulary) {
  ShowMergeResult answer;
  answer.merged.assign(incoming.begin(), incoming.end());
  answer.writer_vocabulary = known_vocabulary;
  return answer;
}

std::vector<std::uint8_t> show_vntproject_wrap(std::span<const std::uint8_t> payload,
                                               std::uint64_t revision) {
  return show_container_encode(payload, revision);
}

std::optional<ShowContainerPayload> show_vntproject_unwrap(std::span<const std::uint8_t> file) {
  auto opened = show_container_decode(file);
  if (!opened) return std::nullopt;
  const ShowContainerView& v = opened.value();
  return ShowContainerPayload{v.revision, Bytes(v.content.begin(), v.content.end())};
}

ShowReadResult show_read(std::span<const std::uint8_t> data) {
  return show_read_document(data, std::nullopt);
}

ShowReadResult show_read_forced(std::span<const std::uint8_t> data, bool parallel) {
  return show_read_document(data, parallel);
}

Result<std::vector<std::uint8_t>> show_write(std::span<const std::uint8_t> document_json,
                                             std::span<const std::uint8_t> preserved) {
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

std::uint32_t show_writer_schema() { return kShowWriterSchema; }

std::uint32_t show_writer_schema_of(std::span<const std::uint8_t> document) {
  return show_document_writer_schema(document);
}

std::optional<std::string> show_writer_id(std::span<const std::uint8_t> document) {
  return show_document_writer_id(document);
}

Result<ShowParts> show_split_parts(std::span<const std::uint8_t> document) {
  return show_split_document(document);
}

std::optional<ShowSections> show_decode_sections(std::span<const std::uint8_t> document,
                                                 std::uint32_t chunk_bytes) {
  return show_sections_of(document, chunk_bytes, std::nullopt);
}

ShowMergeResult show_prepare_incoming(std::span<const std::uint8_t> incoming,
                                      const std::optional<std::vector<std::uint8_t>>& local,
                                      const std::optional<std::uint32_t>& writer_schema,
                                      const std::vector<std::string>& known_vocabulary) {
  return show_merge_incoming(incoming, local, writer_schema, known_vocabulary, {});
}

ShowMergeResult show_prepare_incoming_maps(std::span<const std::uint8_t> incoming,
                                           const std::optional<std::vector<std::uint8_t>>& local,
                                           const std::optional<std::uint32_t>& writer_schema,
                                           const std::vector<std::string>& known_vocabulary,
                                           const std::vector<std::string>& map_templates) {
  return show_merge_incoming(incoming, local, writer_schema, known_vocabulary, map_templates);
}

}  // namespace vntcore::show

// Show documents: the show container, reading a show into its canonical form
// with the unknown rest set aside, the migration of older documents, and
// writing a show back with what was set aside put back in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/json_parallel.hpp"

namespace vntcore::show {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// Records handed to the host

// One partial loss, or the cause of unreadability. The path is a chain of
// ".member" and "[index]" steps; empty for the whole document.
struct ShowIssue {
  std::string path;
  std::string reason;
};

struct ShowReadResult {
  std::optional<Bytes> document_json;  // canonical sorted JSON; absent when unreadable
  Bytes preserved;                     // what is not known, compact sorted JSON
  std::uint32_t writer_schema = 0;
  std::optional<std::uint32_t> migrated_from;
  std::vector<ShowIssue> partial_loss;
  bool read_only = false;
  std::optional<std::uint64_t> container_revision;
};

struct ShowContainerPayload {
  std::uint64_t revision = 0;
  Bytes payload;
};

// A document cut into its control part (everything but the design members,
// writer mark included) and its design part (the design members and the
// writer mark; absent without a non-null `corvalisDesign`), canonical JSON.
struct ShowParts {
  Bytes control;
  std::optional<Bytes> design;
};

// One section given apart: each chunk a compact JSON array or object of the
// section's kind; the chunks' elements, in order, are the section's.
struct ShowSection {
  std::string key;
  std::vector<Bytes> chunks;
};

struct ShowSections {
  Bytes rest;  // the document without the sections, canonical JSON
  std::vector<ShowSection> sections;
};

// An incoming document completed with what its writer did not know.
struct ShowMergeResult {
  Bytes merged;  // canonical JSON when something was restored, else the input bytes
  bool older_writer = false;
  bool keeps_local_copy = false;
  std::vector<std::string> restored_fields;    // document paths, byte order
  std::vector<std::string> missing_items;      // document paths, byte order
  std::vector<std::string> writer_vocabulary;  // "template|member", byte order, no duplicates
};

// ---------------------------------------------------------------------------
// Container: "VNTPROJ3 <revision> <length> <sha256 hex>\n" then the content.

inline constexpr std::string_view kContainerMagic = "VNTPROJ3";
inline constexpr std::string_view kContainerPrefix = "VNTPROJ";
// The line feed that ends the header stands within the first 256 bytes.
inline constexpr std::size_t kContainerHeaderSearch = 256;

// 64 lower-case hexadecimal digits.
std::string sha256_hex(ByteView bytes);

Bytes show_container_encode(ByteView content, std::uint64_t revision);

struct ShowContainerView {
  std::uint64_t revision = 0;
  ByteView content;  // inside the decoded input
};

// The revision and content of a container, or ShowContainer (damaged header,
// size or digest) or ShowContainerVersion (a newer container generation).
Result<ShowContainerView> show_container_decode(ByteView bytes);

struct ShowContainerHeader {
  std::uint64_t revision = 0;
  ByteView content;         // inside the decoded input
  std::string_view digest;  // the header's 64 digits, inside the input
};

// Every check of show_container_decode but the content's digest, which the
// caller compares with the one the header names.
Result<ShowContainerHeader> show_container_header(ByteView bytes);

// ---------------------------------------------------------------------------
// Opening and probing

enum class ShowDocumentShape : std::uint8_t { Unknown, Show, Project };
enum class ShowWriterAge : std::uint8_t { Current = 0, Older = 1, Newer = 2 };

// The writer schema this engine writes.
inline constexpr std::uint32_t kShowWriterSchema = 3;

struct ShowOpenedDocument {
  ShowOpenedDocument() = default;
  // A read document: root's members stay in the memory the read put them
  // in, which tree owns.
  ShowOpenedDocument(json::JsonValue tree_in, json::JsonObject root_in) noexcept
      : tree(std::move(tree_in)), root(std::move(root_in)) {}
  ShowOpenedDocument(ShowOpenedDocument&&) noexcept = default;
  // Not assignable: root would be replaced after the memory it is in.
  ShowOpenedDocument& operator=(ShowOpenedDocument&&) = delete;

  bool container = false;
  std::uint64_t revision = 0;    // meaningful for a container only
  std::size_t content_size = 0;  // bytes of JSON parsed
  json::JsonValue tree;          // the parsed text, owning the memory root is in
  json::JsonObject root;
};

// Opens a container (input starting with "VNTPROJ") or raw JSON. Failure
// kinds: ShowJson, ShowDepth, ShowNotObject, ShowContainer, ShowContainerVersion.
Result<ShowOpenedDocument> show_open_document(ByteView bytes, json::JsonParseMode mode);

ShowDocumentShape show_document_shape(const json::JsonObject& root);

// The show's `version`, clamped to 0 .. 4294967295 (1 when missing).
std::uint32_t show_version_of(const json::JsonObject& root);

struct ShowWriterProbe {
  bool container = false;
  std::uint64_t container_revision = 0;
  std::uint32_t writer_schema = 0;
  std::uint32_t version = 0;
  std::uint32_t member_count = 0;
  bool has_writer_schema = false;
  ShowDocumentShape shape = ShowDocumentShape::Unknown;
  ShowWriterAge writer_age = ShowWriterAge::Older;
};

ShowWriterProbe show_writer_probe(const ShowOpenedDocument& doc);

// The first root `corvalisWriterSchema` as a signed number: 0 when absent;
// integers as they are (an unsigned one above the signed range wraps
// negative); doubles and decimals truncated toward zero and saturated, 0 when
// not a number; true 1, false 0; 0 for every other kind.
std::int64_t show_writer_schema_number(const json::JsonObject& root);

// ---------------------------------------------------------------------------
// Known members

bool show_is_project_key(std::string_view key) noexcept;
bool show_is_show_key(std::string_view key) noexcept;
bool show_is_writer_design_key(std::string_view key) noexcept;
bool show_is_writer_key(std::string_view key) noexcept;

// The members of `show` the application knows and the others, in stored
// order, left in place.
struct ShowKnownSplit {
  std::vector<json::JsonMember*> known;
  std::vector<json::JsonMember*> unknown;
};

// Sorts the members of `show` into known and unknown ones, then sets aside
// into `lossy` the link groups the application cannot model, reporting each
// in `issues` (a link list that is not an array is moved there whole and no
// longer counts as known).
ShowKnownSplit show_known_split(json::JsonObject& show, std::string_view prefix, bool root,
                                json::JsonObject& lossy, std::vector<ShowIssue>& issues);

// Whether a link group is one the application models: an object whose `id`
// is a 36-byte 8-4-4-4-12 hex text and whose `sourceIDs` is an array of texts.
bool show_link_group_check(const json::JsonValue& group);

// ---------------------------------------------------------------------------
// Reading, migration, writing

inline constexpr std::string_view kReasonJson = "JSON illisible";
inline constexpr std::string_view kReasonDepth = "plus de 513 conteneurs imbriqués";
inline constexpr std::string_view kReasonNotObject = "la racine n'est pas un objet";
inline constexpr std::string_view kReasonContainer =
    "conteneur .vntproject abîmé (en-tête, taille ou SHA-256)";
inline constexpr std::string_view kReasonContainerVersion =
    "conteneur .vntproject plus récent que VNTPROJ3";
inline constexpr std::string_view kReasonPanic = "panique du cœur";
inline constexpr std::string_view kReasonLinkList =
    "liste de liens illisible : gardée à part, réécrite telle quelle";
inline constexpr std::string_view kReasonLinkGroup =
    "groupe de liens illisible par le modèle : gardé à part, réécrit tel quel";

// Input from which automatic mode writes the document on the worker pool.
inline constexpr std::size_t kShowParallelWriteBytes = 131072;

ShowReadResult show_read_failure_result(std::string_view reason, bool read_only);

// The reading without its boundary guard. `parallel` absent: automatic.
ShowReadResult show_read_document(ByteView data, std::optional<bool> parallel);

// Migrates an older document in place; the names of the changed members.
std::vector<std::string> show_migrate_legacy(json::JsonObject& root);

// "fixture-lineage-legacy-v1-" and the patch id's bytes in lower-case hex.
std::string show_legacy_lineage_id(std::string_view patch_id);

// Appends a copy of each member of `source` (when an object) whose name
// `target` does not hold yet.
void show_merge_missing_members(json::JsonObject& target, const json::JsonValue* source);

// The writing without its boundary guard. `parallel` absent: automatic.
Result<Bytes> show_write_document(ByteView document_json, ByteView preserved,
                                  std::optional<bool> parallel);

// ---------------------------------------------------------------------------
// Writer stamp and identity

// The 46 fields this writer knows, in ascending byte order.
std::span<const std::string_view> show_writer_fields() noexcept;

// Marks the root as written by this engine: `corvalisWriterSchema` 4 when it
// is 4 already, else 3, and `corvalisWriterFields` the writer's field list.
// `corvalisPublishedBy` is left alone.
void show_stamp_root(json::JsonObject& root);

// The opened document as canonical sorted JSON, stamped first (on a copy)
// when asked; written on the worker pool when parallel is set.
Bytes show_document_write(const ShowOpenedDocument& doc, bool stamp, bool parallel);

// The stamp without its boundary guard: the failure kinds of opening, or the
// stamped document.
Result<Bytes> show_stamp_document(ByteView document_json);

// The writer schema a document carries, clamped to 0 .. 4294967295; 0 for
// bytes that do not open.
std::uint32_t show_document_writer_schema(ByteView document);

// The publishing machine's name, White_Space trimmed at both ends; absent when
// the document names none, names only white space, or does not open.
std::optional<std::string> show_document_writer_id(ByteView document);

// ---------------------------------------------------------------------------
// Parts and sections

// The cut without its boundary guard: the failure kinds of opening, or the
// two parts.
Result<ShowParts> show_split_document(ByteView document);

// The seven sections taken out of the show (inside `show` for a project) and
// packed into chunks: an element joins the open chunk while that chunk, not
// yet closed, is shorter than chunk_bytes (0 counts as 1). Absent when the
// document does not open or a project has no show object. `parallel` absent:
// element texts on the pool, the rest from 131,072 bytes of input; otherwise
// everything on the pool or everything sequential.
std::optional<ShowSections> show_sections_of(ByteView document, std::uint32_t chunk_bytes,
                                             std::optional<bool> parallel);

// ---------------------------------------------------------------------------
// Incoming document merge

// The built-in dictionary templates, in byte order.
std::vector<std::string> show_map_templates();

// The bound on what one merge reports: the bytes of the restored paths, the
// missing items and the learned vocabulary entries together at most
// kShowMergeReportFactor times the bytes of the two documents, the known
// vocabulary and the extra templates, plus kShowMergeReportFloor. A real
// show's reports are a small part of it; only records nested hundreds of
// levels deep under long keys go past, and such a merge answers as for a
// document that does not open.
inline constexpr std::uint64_t kShowMergeReportFactor = 8;
inline constexpr std::uint64_t kShowMergeReportFloor = 16u << 20;

// Completes an incoming document (container or raw JSON) with the members of
// the local copy that its writer did not know, reports the local list items
// it lost, and updates the vocabulary of the writer's machine. The incoming
// bytes come back untouched when the writer is newer, either document does
// not open, no local copy is given, or the reports would go past the bound
// above. Without its boundary guard.
ShowMergeResult show_merge_incoming(ByteView incoming, const std::optional<Bytes>& local,
                                    std::optional<std::uint32_t> writer_schema,
                                    const std::vector<std::string>& known_vocabulary,
                                    const std::vector<std::string>& extra_templates);

}  // namespace vntcore::show

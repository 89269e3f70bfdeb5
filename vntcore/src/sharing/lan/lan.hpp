// Show document transfer over the LAN: the cut of a show document into its
// control and design parts, the document digests, base64 codings, chunk
// payloads and the send plan, the compressed payload "VZW1" and the
// reassembler that rebuilds a transfer from its chunks.
//
// Everything but LanDocReassembler is a pure function; refused input gives
// an empty answer (absent, empty bytes, false), never an error, except
// lan_doc_send_plan. The host owns transfer ids, sealing and sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ffi_guard/guard.hpp"
#include "json/json.hpp"
#include "lan_wire/lan_base64.hpp"

namespace vntcore::lan {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Limits shared by the send policy, the send plan, the reassembler and the
// compressed payload.
inline constexpr std::uint64_t kLanDocMaxBytes = 134217728;  // 128 MiB
inline constexpr std::int64_t kLanDocMaxChunks = 8192;
inline constexpr std::uint32_t kLanDocPlanChunkBytes = 24576;
inline constexpr std::size_t kLanWireMinCompress = 2048;
inline constexpr std::uint64_t kLanWireMaxRatio = 1100;

// ---------------------------------------------------------------------------
// Records handed to the host

struct LanDocParts {
  Bytes control;                              // canonical JSON, design members removed
  std::optional<Bytes> design;                // canonical JSON; absent without corvalisDesign
  std::optional<std::string> control_digest;  // live-state members left out
  std::optional<std::string> design_digest;   // lan_digest of design
  std::uint32_t writer_schema = 0;            // the writer mark, clamped; 0 without one
};

struct LanDocBatch {
  std::optional<std::string> part;  // "c", "d", or absent for a whole document
  Bytes payloads_json;              // JSON array of chunk payloads, ready to seal
};

struct LanDocSendPlan {
  std::vector<LanDocBatch> batches;      // control part first
  std::vector<std::string> same_parts;   // parts the requester holds: "c" before "d"
  std::uint32_t byte_count = 0;          // bytes put in batches, after compression
  std::uint32_t refused_byte_count = 0;  // size of a part refused for its size; 0 if none
};

struct LanDocProgress {
  struct Ignored {};
  struct NeedMore {
    std::uint32_t received;
    std::uint32_t total;
  };
  struct Complete {
    Bytes data;
  };
  struct Malformed {};
  struct TooLarge {};
  struct DigestMismatch {};
  std::variant<Ignored, NeedMore, Complete, Malformed, TooLarge, DigestMismatch> value;
};

// ---------------------------------------------------------------------------
// Base64 (RFC 4648), shared with the session codecs.

using lan_wire::base64_decode;
using lan_wire::base64_encode;
using lan_wire::base64url_decode;
using lan_wire::base64url_encode;

// ---------------------------------------------------------------------------
// Split and digests

// SHA-256 of the bytes in base64url without padding (43 characters).
std::string lan_digest(ByteView data);

// A member value read as a whole number: integers as their 64-bit pattern,
// doubles truncated and saturated (0 when not finite), decimals through a
// double, true 1, false 0; absent for null, text, arrays and objects.
std::optional<std::int64_t> lan_whole_number(const json::JsonValue& value) noexcept;

struct LanDocCut {
  Bytes control;
  std::optional<Bytes> design;
  std::int64_t writer_mark = 0;  // 0 when absent, not a number or below 1
};

// The cut shared by lan_doc_split and the send plan; absent when the document
// is not a JSON object.
std::optional<LanDocCut> lan_doc_cut(ByteView document);

std::optional<LanDocParts> lan_doc_split(ByteView document);
std::optional<std::string> lan_doc_control_digest(ByteView control);

// ---------------------------------------------------------------------------
// Chunks, requests and the send plan

// Whether a document of byte_count bytes in chunks of chunk_bytes (0 counts
// as 1) may be sent: 1 to 128 MiB, at most 8,192 chunks.
bool lan_doc_send_allowed(std::uint32_t byte_count, std::uint32_t chunk_bytes) noexcept;

// The chunk payload objects ("to", "xid", "i", "n", "b", "sha") of `data`.
std::vector<json::JsonObject> lan_doc_chunk_payloads(ByteView data, std::string_view transfer_id,
                                                     std::string_view recipient,
                                                     std::uint32_t chunk_bytes);

// The JSON array of the chunk payloads of the document itself; "[]" for an
// empty document, and also "[]" when the document would need more than 8,192
// chunks (a transfer the reassembler refuses anyway).
Bytes lan_doc_chunks(ByteView document, std::string_view transfer_id, std::string_view recipient,
                     std::uint32_t chunk_bytes);

Bytes lan_doc_request(std::string_view to, const std::optional<std::string>& control_digest,
                      const std::optional<std::string>& design_digest, bool follows_live_plan);

bool lan_doc_wants_split(ByteView request_json);

// ShowNotObject for a request that is not a JSON object, Length for fewer
// than two transfer ids.
Result<LanDocSendPlan> lan_doc_send_plan(ByteView document, std::string_view recipient,
                                         std::string_view name, ByteView request_json,
                                         const std::vector<std::string>& transfer_ids);

std::optional<std::uint32_t> lan_doc_chunk_writer_schema(ByteView payload_json);

// ---------------------------------------------------------------------------
// Compressed payload: "VZW1", the uncompressed length (u32 big-endian), then
// a raw deflate stream.

// Absent when the input is below 2,048 or above 128 MiB bytes, or would not
// shrink.
std::optional<Bytes> lan_wire_compress(ByteView data);
// The inflated bytes of a compressed payload; any other input unchanged;
// absent for a damaged compressed payload or input above 128 MiB.
std::optional<Bytes> lan_wire_expand(ByteView data);

// ---------------------------------------------------------------------------
// Reassembler

// Collects the chunks of one transfer addressed to one recipient, in any
// order, and answers the whole byte string once its digest checks. One
// object follows one transfer at a time: a chunk with another transfer id
// drops the partial transfer and starts over, so the host keeps one
// reassembler per peer and part it receives from. Every method may be called
// from any thread; calls on one object are serialised by its lock.
class LanDocReassembler {
 public:
  LanDocReassembler() = default;
  LanDocReassembler(const LanDocReassembler&) = delete;
  LanDocReassembler& operator=(const LanDocReassembler&) = delete;

  static std::unique_ptr<LanDocReassembler> create();

  LanDocProgress accept(ByteView payload_json, std::string_view recipient);
  bool is_idle();
  void reset();

 private:
  struct State {
    std::optional<std::string> transfer_id;
    std::string expected_digest;
    std::int64_t chunk_count = 0;
    std::vector<Bytes> chunks;       // chunk_count slots
    std::vector<std::uint8_t> held;  // 1 where a chunk is held
    std::uint32_t held_count = 0;
    std::uint64_t received_bytes = 0;
  };

  LanDocProgress accept_unguarded(ByteView payload_json, std::string_view recipient);

  std::mutex mutex_;
  State state_;
};

}  // namespace vntcore::lan

namespace vntcore::ffi_guard {
// A fault inside accept answers Malformed.
template <>
struct FaultAnswer<lan::LanDocProgress> {
  static lan::LanDocProgress get() { return {lan::LanDocProgress::Malformed{}}; }
};
}  // namespace vntcore::ffi_guard

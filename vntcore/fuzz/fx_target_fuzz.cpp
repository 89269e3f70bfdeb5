// Target requests from the input through the boundary operation: anything
// that is not a JSON object is refused; every answer is a JSON object with
// "cycle", "released" and "state" in that order (and "pending" only at a
// "tick"), its released ids sorted by byte order, each once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.hpp"
#include "fx_api/fx_api.hpp"
#include "json/json.hpp"

using namespace vntcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto answer = fx_api::fx_target_resolve(bytes);
  auto request = json::json_parse(bytes);
  const bool readable = request && request.value().is_object();
  VNT_FUZZ_CHECK(answer.ok() == readable);
  if (!readable) {
    VNT_FUZZ_CHECK(answer.error() == VntCoreError::FxInput);
    return 0;
  }
  const json::JsonValue* event = json::json_object_get(*request.value().if_object(), "event");
  const bool tick = event != nullptr && event->is_string() && event->as_string() == "tick";
  auto parsed = json::json_parse(answer.value());
  VNT_FUZZ_CHECK(static_cast<bool>(parsed));
  const json::JsonObject* out = parsed.value().if_object();
  VNT_FUZZ_CHECK(out != nullptr);
  VNT_FUZZ_CHECK(out->size() == 3 || (tick && out->size() == 4));
  VNT_FUZZ_CHECK(out->front().key == "cycle" && out->front().value.is_array());
  if (out->size() == 4) VNT_FUZZ_CHECK((*out)[1].key == "pending");
  const json::JsonMember& released = (*out)[out->size() - 2];
  VNT_FUZZ_CHECK(released.key == "released" && released.value.is_array());
  const json::JsonArray& ids = released.value.as_array();
  for (std::size_t i = 1; i < ids.size(); ++i)
    VNT_FUZZ_CHECK(ids[i - 1].as_string() < ids[i].as_string());
  VNT_FUZZ_CHECK(out->back().key == "state");
  return 0;
}

#include "binding/call.hpp"

namespace vntcore::binding {

ByteBuffer core_error_lower(VntCoreError e) {
  Writer w;
  w.i32(error_number(e));
  w.string(error_message(e));
  return w.release();
}

void refuse_arg(std::string_view name, std::string_view reason) {
  std::string text = "Failed to convert arg '";
  text.append(name).append("':\n").append(reason);
  throw ArgRefused{std::move(text)};
}

void set_error(CallStatus* status, VntCoreError e) noexcept {
  if (status == nullptr) return;
  status->code = VNTCORE_CALL_ERROR;
  try {
    status->error_buf = core_error_lower(e);
  } catch (...) {
    status->code = VNTCORE_CALL_UNEXPECTED;
    status->error_buf = ByteBuffer{};
  }
}

void set_unexpected(CallStatus* status, std::string_view text) noexcept {
  if (status == nullptr) return;
  status->code = VNTCORE_CALL_UNEXPECTED;
  status->error_buf = buffer_from_text(text);
}

std::span<const std::uint8_t> lift_owned_bytes(const char* name, const OwnedBuffer& buf) {
  auto bytes = buf.bytes();
  try {
    Reader r(bytes);
    auto s = r.byte_list_view();
    r.finish();
    return s;
  } catch (const ReadError& e) {
    refuse_arg(name, e.text);
  }
}

std::string_view lift_string(const OwnedBuffer& buf) {
  auto bytes = buf.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool lift_bool(const char* name, std::int8_t byte) {
  if (byte != 0 && byte != 1) refuse_arg(name, "unexpected byte for Boolean");
  return byte == 1;
}

}  // namespace vntcore::binding

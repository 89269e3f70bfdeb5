// Reading the metadata records of callables, independently of the generator.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vnthost {

inline uint64_t fnv1a64(const uint8_t* p, std::size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

inline uint16_t fold16(uint64_t h) {
  return static_cast<uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

// bind_vntcore_checksum_func_x -> BIND_META_VNTCORE_FUNC_X, and so on.
inline std::string meta_name_for(const std::string& checksum_export) {
  const std::string prefix = "bind_vntcore_checksum_";
  std::string tail = checksum_export.substr(prefix.size());
  std::string out = "BIND_META_VNTCORE_";
  for (char c : tail) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class RecordCursor {
 public:
  explicit RecordCursor(const uint8_t* p) : p_(p) {}
  uint8_t u8() { return p_[pos_++]; }
  void str() { pos_ += u8(); }
  void type() {
    switch (u8()) {
      case 12:
      case 17: type(); break;
      case 18:
        type();
        type();
        break;
      case 13:
      case 14:
      case 16:
        str();
        str();
        break;
      case 23:
        type();
        type();
        break;
      case 0:
      case 2:
      case 3:
      case 6:
      case 7:
      case 8:
      case 9:
      case 10:
      case 11:
      case 255: break;
      default: throw std::runtime_error("unknown type code in metadata record");
    }
  }
  std::size_t pos() const { return pos_; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const uint8_t* p_;
  std::size_t pos_ = 0;
};

// The length of a callable's record, through the last byte of its doc.
inline std::size_t callable_record_length(const uint8_t* record) {
  RecordCursor c(record);
  const uint8_t kind = c.u8();
  c.str();                              // module path
  if (kind == 1 || kind == 7) c.str();  // object
  c.str();                              // name
  c.u8();                               // asynchronous
  c.u8();                               // second flag
  const uint8_t argc = c.u8();
  for (uint8_t i = 0; i < argc; ++i) {
    c.str();
    c.type();
    c.u8();
    c.u8();
  }
  c.type();  // result
  const std::size_t lo = c.u8();
  const std::size_t hi = c.u8();
  c.skip(lo | (hi << 8));
  return c.pos();
}

}  // namespace vnthost

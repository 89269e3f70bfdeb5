// Reading the metadata records of callables, independently of the generator.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// A named type a metadata record refers to: its module path and name.
struct MetaRef {
  std::string module;
  std::string name;
};

class RecordCursor {
 public:
  explicit RecordCursor(const uint8_t* p) : p_(p) {}
  uint8_t u8() { return p_[pos_++]; }
  std::string str() {
    const std::size_t n = u8();
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Skips a type; the records, enumerations and objects it names are
  // appended to `refs` when given.
  void type(std::vector<MetaRef>* refs = nullptr) {
    switch (u8()) {
      case 12:
      case 17: type(refs); break;
      case 18:
      case 23:
        type(refs);
        type(refs);
        break;
      case 13:
      case 14:
      case 16: {
        MetaRef ref;
        ref.module = str();
        ref.name = str();
        if (refs != nullptr) refs->push_back(std::move(ref));
        break;
      }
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

// Where a callable's doc begins: its u16 little-endian length. The types its
// arguments and result name are appended to `refs` when given.
inline std::size_t callable_doc_offset(const uint8_t* record,
                                       std::vector<MetaRef>* refs = nullptr) {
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
    c.type(refs);
    c.u8();
    c.u8();
  }
  c.type(refs);  // result
  return c.pos();
}

inline std::size_t callable_doc_length(const uint8_t* record) {
  const std::size_t at = callable_doc_offset(record);
  return record[at] | (std::size_t{record[at + 1]} << 8);
}

// The length of a callable's record, through the last byte of its doc.
inline std::size_t callable_record_length(const uint8_t* record) {
  return callable_doc_offset(record) + 2 + callable_doc_length(record);
}

// The documentation text of a callable's record.
inline std::string callable_doc(const uint8_t* record) {
  const char* text = reinterpret_cast<const char*>(record + callable_doc_offset(record) + 2);
  return std::string(text, callable_doc_length(record));
}

// The module paths a metadata record states: the item's own, and those of
// every record, enumeration or object its types name.
struct MetaModules {
  std::string own;
  std::vector<MetaRef> refs;
};

inline MetaModules meta_modules(const uint8_t* record) {
  RecordCursor c(record);
  MetaModules m;
  const uint8_t kind = c.u8();
  m.own = c.str();
  if (kind == 0 || kind == 1 || kind == 7) {  // function, method, constructor
    callable_doc_offset(record, &m.refs);
    return m;
  }
  // A field count, then each field's name and type.
  auto fields = [&] {
    const uint8_t n = c.u8();
    for (uint8_t i = 0; i < n; ++i) {
      c.str();
      c.type(&m.refs);
    }
  };
  switch (kind) {
    case 2:  // record
      c.str();
      fields();
      break;
    case 3: {  // enumeration
      c.str();
      const uint8_t n = c.u8();
      for (uint8_t i = 0; i < n; ++i) {
        c.str();
        fields();
      }
      break;
    }
    case 4:
    case 5:  // error, object: member names only
      break;
    default: throw std::runtime_error("unknown item kind in metadata record");
  }
  return m;
}

// The name of a record, enumeration, error or object, after its module path.
inline std::string meta_item_name(const uint8_t* record) {
  RecordCursor c(record);
  c.u8();
  c.str();
  return c.str();
}

}  // namespace vnthost

// The test host: loads a built vntcore library at run time and calls its
// exports by name the way the host's foreign-function bridge does.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dynlib.hpp"
#include "vntcore/bridge.h"

namespace vnthost {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text.
inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

class Host {
 public:
  // Loads the library named by the environment variable (set by ctest).
  explicit Host(const char* env_var) {
    const char* path = std::getenv(env_var);
    if (path == nullptr) throw std::runtime_error(std::string(env_var) + " is not set");
    if (!lib_.open(path))
      throw std::runtime_error("cannot load " + std::string(path) + ": " + lib_.error());
    free_ = fn<decltype(ffi_vntcore_buffer_free)>("ffi_vntcore_buffer_free");
    from_bytes_ = fn<decltype(ffi_vntcore_buffer_from_bytes)>("ffi_vntcore_buffer_from_bytes");
  }

  void* sym(const char* name) const { return lib_.symbol(name); }

  template <class F>
  F* fn(const std::string& name) const {
    void* p = lib_.symbol(name.c_str());
    if (p == nullptr) throw std::runtime_error("missing export " + name);
    return reinterpret_cast<F*>(p);
  }

  // A buffer the library allocated, as the bridge builds argument buffers.
  ByteBuffer buffer(const Bytes& bytes) const {
    CallStatus st{};
    ByteBuffer b = from_bytes_(ForeignBytes{static_cast<int32_t>(bytes.size()), bytes.data()}, &st);
    if (st.code != 0) throw std::runtime_error("buffer_from_bytes failed");
    return b;
  }

  // Copies a returned buffer and hands it back to the library.
  Bytes take(ByteBuffer b) const {
    Bytes out(b.data, b.data + b.len);
    CallStatus st{};
    free_(b, &st);
    EXPECT_EQ(st.code, 0);
    return out;
  }
  std::string take_text(ByteBuffer b) const {
    Bytes bytes = take(b);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  vntcore::platform::DynLib lib_;
  decltype(ffi_vntcore_buffer_free)* free_ = nullptr;
  decltype(ffi_vntcore_buffer_from_bytes)* from_bytes_ = nullptr;
};

// A CallStatus initialised as the bridge does before every call.
struct Status {
  CallStatus st{0, ByteBuffer{0, 0, nullptr}};
  CallStatus* operator&() { return &st; }
  int code() const { return st.code; }
};

inline ForeignBytes borrow(const Bytes& b) {
  return ForeignBytes{static_cast<int32_t>(b.size()), b.empty() ? nullptr : b.data()};
}

// Big-endian helpers for building encoded arguments.
inline void put_u32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_str(Bytes& b, const std::string& s) {
  put_u32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Little-endian doubles, as the effect-program exports take and give them.
inline Bytes le_doubles(const std::vector<double>& v) {
  Bytes b;
  for (double d : v) {
    const auto u = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  return b;
}
inline double le_double(const Bytes& b, std::size_t at) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | b.at(at + static_cast<std::size_t>(i));
  return std::bit_cast<double>(u);
}

}  // namespace vnthost

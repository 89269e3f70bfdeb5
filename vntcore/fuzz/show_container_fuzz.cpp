// Arbitrary bytes through the show container reader, and arbitrary content
// through the writer.
//
// What must hold for every input:
//   - a container that opens has its content at the end of the input, and
//     writing that content under that revision opens again to the same two;
//   - the unwrap answers exactly when the reader opens the container, with a
//     copy of the same content;
//   - wrapping the input itself (under a revision taken from its first bytes)
//     always opens back to the input.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "show/show.hpp"
#include "show_api/show_api.hpp"

using namespace vntcore::show;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  auto opened = show_container_decode(input);
  const auto unwrapped = show_vntproject_unwrap(input);
  if (opened.ok() != unwrapped.has_value()) __builtin_trap();
  if (opened) {
    const ShowContainerView v = opened.value();
    if (v.content.size() > size || v.content.data() + v.content.size() != data + size)
      __builtin_trap();
    if (unwrapped->revision != v.revision ||
        !std::equal(v.content.begin(), v.content.end(), unwrapped->payload.begin(),
                    unwrapped->payload.end()))
      __builtin_trap();
    const Bytes again = show_container_encode(v.content, v.revision);
    auto reopened = show_container_decode(again);
    if (!reopened || reopened.value().revision != v.revision ||
        !std::equal(v.content.begin(), v.content.end(), reopened.value().content.begin(),
                    reopened.value().content.end()))
      __builtin_trap();
  } else if (opened.error() != vntcore::VntCoreError::ShowContainer &&
             opened.error() != vntcore::VntCoreError::ShowContainerVersion) {
    __builtin_trap();
  }

  std::uint64_t revision = 0;
  if (size > 0) std::memcpy(&revision, data, size < 8 ? size : 8);
  const Bytes wrapped = show_vntproject_wrap(input, revision);
  auto back = show_container_decode(wrapped);
  if (!back || back.value().revision != revision ||
      !std::equal(input.begin(), input.end(), back.value().content.begin(),
                  back.value().content.end()))
    __builtin_trap();
  return 0;
}

// Advertised names: conversion from the runtime's UTF-16, trimming and the
// transmitter name filter.
#pragma once

#include <string>
#include <string_view>

namespace vnt_ble {

// UTF-8 of UTF-16 text; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// The text without White_Space characters at either end. Bytes that are not
// well-formed UTF-8 count as non-white.
std::string_view trim_white_space(std::string_view utf8);

// True when the name marks a wireless-DMX transmitter.
bool ble_name_filter(std::string_view name);

}  // namespace vnt_ble

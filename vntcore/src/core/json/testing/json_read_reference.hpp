// The previous reader, kept in the test tree as the reference of the
// differential test: same contracts as json_parse, json_parse_slice and
// json_parse_string_slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace vntcore::json::reference {

JsonResult<JsonValue> reference_parse(std::string_view text);
JsonResult<JsonValue> reference_parse_slice(std::string_view text, std::size_t start,
                                            std::size_t end, std::uint32_t depth);
JsonResult<std::string> reference_parse_string_slice(std::string_view text, std::size_t start,
                                                     std::size_t end);

}  // namespace vntcore::json::reference

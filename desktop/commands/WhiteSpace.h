#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::commands {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);
// The UTF-8 text without white space at either end (invalid bytes are kept).
std::string_view trim_white_space(std::string_view text);

// A driver or channel index as the page writes it: white space around it, one
// leading "+", then ASCII digits up to 4294967295. None when the text is anything else.
std::optional<std::uint32_t> parse_index_text(std::string_view text);

}  // namespace velmor::commands

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// JSON strings read whole, \u escapes (surrogate pairs too) included: what a
// client's JSON writer produces for paths outside ASCII or with control
// characters. The engine's field getters read only the short escapes.
namespace IPC {

// A JSON string from its opening quote at `i`; `i` ends past the closing quote.
// False on a malformed string (a lone surrogate among them).
bool readJsonString(std::string_view text, std::size_t& i, std::string& out);

// The string value of a top-level field of `payload`, escapes decoded; false
// when the field is missing or not a well-formed string.
bool getUnicodeStringField(std::string_view payload, const char* name, std::string& out);

}  // namespace IPC

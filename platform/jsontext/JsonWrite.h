#pragma once

#include <string>
#include <string_view>

// Writing JSON text by hand, shared by the engine's replies and logs and the
// desktop's logs: every line they write must parse, whatever bytes went in.
namespace VELMOR::JSONTEXT {

// JSON string body: \b \t \n \f \r \" \\ as such, other bytes below 0x20 as
// \u00xx, invalid UTF-8 replaced by U+FFFD; valid UTF-8 is copied unchanged.
std::string escapeJson(std::string_view text);
// The same, appended to `out`.
void appendEscapedJson(std::string& out, std::string_view text);
// True when escapeJson gives `text` back unchanged: no byte of it needs escaping.
bool isPlainJsonText(std::string_view text);
// A real number as "%f"; NaN and infinities are written as 0.000000.
std::string formatReal(double value);
// True when `text` is exactly one complete JSON value.
bool isValidJson(std::string_view text);
// `text` when it is one complete JSON value, else `text` as a JSON string; empty is {}.
std::string sanitizeRawJson(std::string_view text);

}  // namespace VELMOR::JSONTEXT

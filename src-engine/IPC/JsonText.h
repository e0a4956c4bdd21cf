#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The engine's small JSON toolkit. Payload fields are found by searching the
// text for the quoted name (the first occurrence wins, nested or not); request
// lines are read by their top-level keys only. Replies are built by
// concatenation with escapeJson and formatReal.
namespace IPC {

// Finds the first occurrence of "name" in the text; a colon must follow it.
bool findJsonField(std::string_view text, std::string_view name, std::string& rawValue);
// Finds the key `name` among the top-level members of the JSON object in `text`
// (the first such member wins). A missing closing brace is tolerated.
bool findTopLevelField(std::string_view text, std::string_view name, std::string& rawValue);

bool extractJsonValue(std::string_view text, std::size_t& position, std::string& rawValue);
bool parseJsonString(std::string_view text, std::size_t& position, std::string& out);

bool getRawField(std::string_view payload, const char* name, std::string& out);
// True when "name" occurs followed by a colon, whatever comes after it: a field
// whose value cannot be read is still a field the sender gave.
bool hasJsonField(std::string_view payload, const char* name);
bool getStringField(std::string_view payload, const char* name, std::string& out);
bool getBoolField(std::string_view payload, const char* name, bool& out);
bool getUintField(std::string_view payload, const char* name, std::uint32_t& out);
bool getInt64Field(std::string_view payload, const char* name, std::int64_t& out);
bool getUintArrayField(std::string_view payload, const char* name, std::uint64_t* values,
                       std::size_t capacity, std::size_t& count);

bool parseUnsignedValue(std::string_view raw, std::uint32_t& out);
// A raw value that is exactly one JSON string (with the supported escapes).
bool parseStringValue(std::string_view raw, std::string& out);

// JSON string body: \b \t \n \f \r \" \\ as such, other bytes below 0x20 as
// \u00xx, invalid UTF-8 replaced by U+FFFD; valid UTF-8 is copied unchanged.
std::string escapeJson(std::string_view text);
// A real number as "%f"; NaN and infinities are written as 0.000000.
std::string formatReal(double value);
// True when `text` is exactly one complete JSON value.
bool isValidJson(std::string_view text);
// `text` when it is one complete JSON value, else `text` as a JSON string; empty is {}.
std::string sanitizeRawJson(std::string_view text);

}  // namespace IPC

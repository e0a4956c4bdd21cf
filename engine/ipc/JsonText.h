#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jsontext/JsonWrite.h"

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
// Several top-level keys in one pass over the text, each answered as findTopLevelField
// would answer it; `raw` views `text`. At most 64 names.
struct TopLevelField {
  std::string_view name;
  std::string_view raw;
  bool found = false;
};
void findTopLevelFields(std::string_view text, TopLevelField* fields, std::size_t count);

bool extractJsonValue(std::string_view text, std::size_t& position, std::string& rawValue);
// The same value as a view of `text`.
bool extractJsonSpan(std::string_view text, std::size_t& position, std::string_view& rawValue);
bool parseJsonString(std::string_view text, std::size_t& position, std::string& out);

bool getRawField(std::string_view payload, const char* name, std::string& out);
// True when "name" occurs followed by a colon, whatever comes after it: a field
// whose value cannot be read is still a field the sender gave.
bool hasJsonField(std::string_view payload, const char* name);
bool getStringField(std::string_view payload, const char* name, std::string& out);
bool getBoolField(std::string_view payload, const char* name, bool& out);
bool getUintField(std::string_view payload, const char* name, std::uint32_t& out);
bool getInt64Field(std::string_view payload, const char* name, std::int64_t& out);
bool getUintArrayField(std::string_view payload, const char* name, std::uint64_t* values, std::size_t capacity,
                       std::size_t& count);

bool parseUnsignedValue(std::string_view raw, std::uint32_t& out);
// A raw value that is exactly one JSON string (with the supported escapes).
bool parseStringValue(std::string_view raw, std::string& out);

// The writing half lives in platform/jsontext, shared with the desktop.
using VELMOR::JSONTEXT::appendEscapedJson;
using VELMOR::JSONTEXT::escapeJson;
using VELMOR::JSONTEXT::formatReal;
using VELMOR::JSONTEXT::isPlainJsonText;
using VELMOR::JSONTEXT::isValidJson;
using VELMOR::JSONTEXT::sanitizeRawJson;

}  // namespace IPC

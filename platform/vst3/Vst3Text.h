#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Vst3Base.h"

namespace VELMOR::VST3 {

// A fixed-size text field of a module's record: up to the first NUL, never past
// the field (a module may fill it to the last byte).
std::string fixedText(const char8* field, std::size_t size);
// The same for a UTF-16 field, as UTF-8; unpaired surrogates become U+FFFD.
std::string fixedText(const char16* field, std::size_t size);

template <std::size_t N>
std::string fixedText(const char8 (&field)[N]) {
  return fixedText(field, N);
}
template <std::size_t N>
std::string fixedText(const char16 (&field)[N]) {
  return fixedText(field, N);
}

// The subcategory items of a class: its subcategory text split at each '|'.
std::vector<std::string> splitSubCategories(const std::string& text);

// A class id as 32 upper-case hex digits, its 16 bytes in memory order: the form
// the plug-ins' own moduleinfo.json and the SDK's validator print on Linux.
std::string classIdText(const std::array<uint8, 16>& id);

// The older text form Velmor stored: bytes 0-3 as one little-endian 32-bit
// number, 4-5 and 6-7 as little-endian 16-bit numbers, then bytes 8-15 one by one.
// Read only to match ids that caches kept from earlier scans.
std::string classIdComText(const std::array<uint8, 16>& id);

// Whether `text` (32 hex digits, either letter case) names the class id `id`
// in the memory-order form or in the older COM form.
bool classIdMatches(const std::array<uint8, 16>& id, const std::string& text);

}  // namespace VELMOR::VST3

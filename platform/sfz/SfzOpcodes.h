#pragma once

// What each opcode the player understands does to a region, and how its value is
// read. A value that is not of the opcode's kind is refused; a number outside the
// opcode's range is clamped to it.

#include <string>
#include <string_view>

#include "sfz/SfzRegion.h"

namespace VELMOR::SFZ {

enum class OpcodeStatus { Applied, Unknown, BadValue };

// Applies a region-level opcode (valid under <global>, <master>, <group> and
// <region>). For BadValue, `error` says why. "sample" takes the value as given:
// the caller resolves the path first.
OpcodeStatus applyRegionOpcode(Region& region, std::string_view name, std::string_view value, std::string& error);

// A note: a MIDI number (-1..127) or a name such as c4, C#4 or eb3 (c4 = 60).
bool parseNote(std::string_view text, int& note);
// A decimal number; integers also accept a fraction of zero ("60.0").
bool parseInteger(std::string_view text, long long& value);
bool parseReal(std::string_view text, double& value);

// "set_cc64" -> 64; -1 when the name is not <prefix><0..127>.
int ccSuffix(std::string_view name, std::string_view prefix);

}  // namespace VELMOR::SFZ

#pragma once

// A loaded SFZ instrument: its regions with every value resolved against their
// samples, the decoded samples, and what the loader did not understand.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sfz/SampleStore.h"
#include "sfz/SfzRegion.h"

namespace VELMOR::SFZ {

struct SfzInstrument {
  std::vector<Region> regions;
  std::array<std::vector<int>, 128> regionsByKey;  // indexes into regions, per key
  SampleStore samples;
  std::vector<std::string> unknownOpcodes;  // distinct names in order of appearance; headers as "<name>"
  std::array<std::uint8_t, 128> initialCc{};
  std::array<bool, 128> switchKeys{};  // keys that select a keyswitch and play no region
  int defaultSwitch = -1;
};

// Reads the .sfz file at `path` with its #include files and decodes every sample.
// On failure `error` says where and why ("<file>:<line>: <reason>").
bool loadSfzInstrument(const std::string& path, SfzInstrument& out, std::string& error);

// Reads SFZ text only: regions and opcodes, no samples decoded and no #include
// (which fails). Sample paths are resolved against `folder`.
bool parseSfzText(std::string_view text, const std::string& folder, SfzInstrument& out, std::string& error);

}  // namespace VELMOR::SFZ

// Feeds arbitrary bytes to the SFZ text reader and opcode parser: nothing may
// crash, and what it accepts must be a consistent instrument.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sfz/SfzInstrument.h"
#include "sfz/SfzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VELMOR::SFZ::SfzInstrument instrument;
  std::string error;
  const bool ok = VELMOR::SFZ::parseSfzText(text, "/nonexistent", instrument, error);
  if (!ok && error.empty()) std::abort();
  if (instrument.regions.size() > VELMOR::SFZ::kMaxRegions) std::abort();
  if (instrument.unknownOpcodes.size() > VELMOR::SFZ::kMaxUnknownOpcodes) std::abort();
  for (const VELMOR::SFZ::Region& r : instrument.regions) {
    if (r.sample.empty() || r.loVel < 0 || r.hiVel > 127 || r.keyCenter < 0 || r.keyCenter > 127) std::abort();
  }
  return 0;
}

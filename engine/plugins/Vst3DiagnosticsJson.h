#pragma once

#include <cstdint>
#include <string>

#include "plugins/Vst3Processor.h"

namespace AUDIO_PROCESSING {

// One hosted plug-in as "plugin.diagnostics" lists it: its registry slot and
// channel, then the processor's state and its instance's counters, buses and
// peaks, always in the same key order so that clients may compare lines.
std::string vst3DiagnosticsJson(std::uint32_t index, std::uint32_t channelId, const Vst3ProcessorDiagnostics& d);

}  // namespace AUDIO_PROCESSING

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plug-in record's category, shared by the engine's plug-in host and the scanner,
// and the host's correction of it from the buses a loaded component reports.
namespace AUDIO_PROCESSING {

inline constexpr const char* kVirtualInstrumentCategory = "virtual_instrument";

// "virtual_instrument" as soon as one subcategory item is "Instrument" or
// "Fx|Instrument" or starts with "Instrument|" or "Fx|Instrument|" (exact bytes);
// otherwise empty.
std::string pluginCategoryFromSubCategories(const std::vector<std::string>& items);

// Numbers of buses (not channels), active or not, as the component reports them.
struct PluginBusCounts {
  std::int32_t audioInputs = 0;
  std::int32_t audioOutputs = 0;
  std::int32_t eventInputs = 0;
};

struct PluginClassification {
  std::string pluginCategory;  // "virtual_instrument" or empty
  std::string categoryBuses;   // "audioIn=a, audioOut=b, midiIn=c"
  std::string categoryReason;
  bool categoryOverrode = false;
  bool isInstrument = false;
};

// The declared category corrected where the bus layout cannot work: an instrument
// that has audio to process but no way to receive notes becomes an effect, an
// effect with nothing to process but something to play becomes an instrument.
PluginClassification classifyPluginBuses(const std::string& declaredCategory, const PluginBusCounts& buses);

// The detail of the host log record of a classification.
std::string classificationLogDetail(const PluginClassification& classification);

}  // namespace AUDIO_PROCESSING

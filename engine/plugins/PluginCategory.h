#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plug-in record's category, shared by the engine's plug-in host and the scanner,
// and the host's correction of it from the buses a loaded component reports.
namespace AUDIO_PROCESSING {

inline constexpr const char* kVirtualInstrumentCategory = "virtual_instrument";

// What a class's subcategories say of its role. The first item is its main
// category: "Instrument" makes an instrument; "Fx" (or anything else) an effect,
// one that may also be played as an instrument when "Instrument" follows ("Fx|
// Instrument", as the format's own tags put it). Items may come split at "|" or
// as one unsplit text; comparisons are exact bytes.
enum class PluginDeclaration { effect, instrument, effectOrInstrument };
PluginDeclaration pluginDeclarationFromSubCategories(const std::vector<std::string>& items);

// "virtual_instrument" for a declared instrument, otherwise empty: the category
// a scan reports, before any bus layout is known.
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

// The declared role settled by the bus layout: an instrument that has audio to
// process but no way to receive notes becomes an effect, an effect with nothing
// to process but something to play becomes an instrument; an effect that may be
// an instrument is an effect where it has an audio input (it processes the
// channel's sound, which the channel's own instrument goes on making) and an
// instrument where it has only outputs.
PluginClassification classifyPluginBuses(PluginDeclaration declared, const PluginBusCounts& buses);

// The detail of the host log record of a classification.
std::string classificationLogDetail(const PluginClassification& classification);

}  // namespace AUDIO_PROCESSING

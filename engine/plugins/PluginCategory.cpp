#include "PluginCategory.h"

#include <string_view>

namespace AUDIO_PROCESSING {
namespace {

enum class BusVerdict { treatedAsEffect, treatedAsInstrument, hybrid, agrees };

struct VerdictText {
  BusVerdict verdict;
  const char* ending;  // carries its own separator
};

constexpr VerdictText kEndings[] = {
    {BusVerdict::treatedAsEffect,
     ", but it has an audio input and no MIDI input, so it cannot be played from the score - treated as an "
     "effect instead"},
    {BusVerdict::treatedAsInstrument,
     ", but it has no audio input at all, so it cannot process a signal - treated as an instrument instead"},
    {BusVerdict::hybrid,
     " and has both audio and MIDI inputs (a hybrid) - kept as declared, since only the plugin knows which role "
     "is intended"},
    {BusVerdict::agrees, ", and its bus layout agrees"},
};

const char* endingOf(BusVerdict verdict) {
  for (const auto& row : kEndings) {
    if (row.verdict == verdict) return row.ending;
  }
  return "";
}

// The first rule that fits decides. A negative count (a broken plug-in) fits no
// rule but the last.
BusVerdict verdictFor(bool declaredInstrument, const PluginBusCounts& b) {
  const bool noAudioInput = b.audioInputs == 0 && b.audioOutputs > 0;
  const bool audioWithoutMidi = b.audioInputs > 0 && b.eventInputs == 0;
  if (declaredInstrument && audioWithoutMidi) return BusVerdict::treatedAsEffect;
  if (!declaredInstrument && noAudioInput) return BusVerdict::treatedAsInstrument;
  if (declaredInstrument && b.audioInputs > 0) return BusVerdict::hybrid;
  return BusVerdict::agrees;
}

}  // namespace

std::string pluginCategoryFromSubCategories(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    const std::string_view text(item);
    if (text == "Instrument" || text == "Fx|Instrument" || text.starts_with("Instrument|") ||
        text.starts_with("Fx|Instrument|")) {
      return kVirtualInstrumentCategory;
    }
  }
  return {};
}

PluginClassification classifyPluginBuses(const std::string& declaredCategory, const PluginBusCounts& buses) {
  PluginClassification out;
  const bool declared = declaredCategory == kVirtualInstrumentCategory;
  const BusVerdict verdict = verdictFor(declared, buses);
  out.pluginCategory = declaredCategory;
  if (verdict == BusVerdict::treatedAsEffect) out.pluginCategory.clear();
  if (verdict == BusVerdict::treatedAsInstrument) out.pluginCategory = kVirtualInstrumentCategory;
  out.categoryOverrode = verdict == BusVerdict::treatedAsEffect || verdict == BusVerdict::treatedAsInstrument;
  out.categoryReason =
      std::string(declared ? "declares itself an instrument" : "declares no instrument tag") + endingOf(verdict);
  out.isInstrument = out.pluginCategory == kVirtualInstrumentCategory;
  out.categoryBuses = "audioIn=" + std::to_string(buses.audioInputs) +
                      ", audioOut=" + std::to_string(buses.audioOutputs) +
                      ", midiIn=" + std::to_string(buses.eventInputs);
  return out;
}

std::string classificationLogDetail(const PluginClassification& c) {
  const std::string category = c.pluginCategory.empty() ? "category=(none)" : "category=" + c.pluginCategory;
  return category + " [" + c.categoryBuses + "] " + c.categoryReason;
}

}  // namespace AUDIO_PROCESSING

#include "PluginCategory.h"

#include <string_view>

namespace AUDIO_PROCESSING {
namespace {

enum class BusVerdict { treatedAsEffect, treatedAsInstrument, hybrid, agrees, playsAsEffect, playsAsInstrument };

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
    {BusVerdict::playsAsEffect,
     ", and it has an audio input - an effect, processing the sound the channel's own instrument makes"},
    {BusVerdict::playsAsInstrument,
     ", and it has no audio input, only outputs - played from the score as the channel's instrument"},
};

const char* endingOf(BusVerdict verdict) {
  for (const auto& row : kEndings) {
    if (row.verdict == verdict) return row.ending;
  }
  return "";
}

const char* openingOf(PluginDeclaration declared) {
  switch (declared) {
    case PluginDeclaration::instrument: return "declares itself an instrument";
    case PluginDeclaration::effectOrInstrument: return "declares itself an effect that may also be an instrument";
    case PluginDeclaration::effect: break;
  }
  return "declares no instrument tag";
}

// The first rule that fits decides. A negative count (a broken plug-in) fits no
// rule but the last.
BusVerdict verdictFor(PluginDeclaration declared, const PluginBusCounts& b) {
  const bool noAudioInput = b.audioInputs == 0 && b.audioOutputs > 0;
  const bool audioWithoutMidi = b.audioInputs > 0 && b.eventInputs == 0;
  switch (declared) {
    case PluginDeclaration::instrument:
      if (audioWithoutMidi) return BusVerdict::treatedAsEffect;
      if (b.audioInputs > 0) return BusVerdict::hybrid;
      return BusVerdict::agrees;
    case PluginDeclaration::effectOrInstrument:
      if (b.audioInputs > 0) return BusVerdict::playsAsEffect;
      if (noAudioInput) return BusVerdict::playsAsInstrument;
      return BusVerdict::agrees;
    case PluginDeclaration::effect: break;
  }
  return noAudioInput ? BusVerdict::treatedAsInstrument : BusVerdict::agrees;
}

// The items as one list of single tags: an unsplit "Fx|Instrument|Synth" counts
// as its three tags.
std::vector<std::string_view> tagsOf(const std::vector<std::string>& items) {
  std::vector<std::string_view> tags;
  for (const std::string& item : items) {
    std::string_view rest(item);
    while (true) {
      const auto bar = rest.find('|');
      tags.push_back(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  return tags;
}

}  // namespace

PluginDeclaration pluginDeclarationFromSubCategories(const std::vector<std::string>& items) {
  const std::vector<std::string_view> tags = tagsOf(items);
  if (tags.empty()) return PluginDeclaration::effect;
  if (tags.front() == "Instrument") return PluginDeclaration::instrument;
  for (std::size_t i = 1; i < tags.size(); ++i) {
    if (tags[i] == "Instrument") return PluginDeclaration::effectOrInstrument;
  }
  return PluginDeclaration::effect;
}

std::string pluginCategoryFromSubCategories(const std::vector<std::string>& items) {
  return pluginDeclarationFromSubCategories(items) == PluginDeclaration::instrument ? kVirtualInstrumentCategory
                                                                                    : std::string();
}

PluginClassification classifyPluginBuses(PluginDeclaration declared, const PluginBusCounts& buses) {
  PluginClassification out;
  const BusVerdict verdict = verdictFor(declared, buses);
  const bool instrument = verdict == BusVerdict::treatedAsInstrument || verdict == BusVerdict::playsAsInstrument ||
                          (declared == PluginDeclaration::instrument && verdict != BusVerdict::treatedAsEffect);
  out.pluginCategory = instrument ? kVirtualInstrumentCategory : "";
  out.categoryOverrode = verdict == BusVerdict::treatedAsEffect || verdict == BusVerdict::treatedAsInstrument;
  out.categoryReason = std::string(openingOf(declared)) + endingOf(verdict);
  out.isInstrument = instrument;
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

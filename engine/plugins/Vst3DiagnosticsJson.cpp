/*
 * Writes one plug-in's diagnostics as a single flat JSON object, appended to a string key by key.
 * Texts are quoted and escaped by one small helper, booleans and peaks are spelled by two others,
 * and the remaining numbers go through std::to_string. No state is kept between calls.
 */
#include "plugins/Vst3DiagnosticsJson.h"

#include <cstdio>

#include "ipc/JsonText.h"

namespace AUDIO_PROCESSING {
namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

std::string text(const std::string& value) { return "\"" + IPC::escapeJson(value) + "\""; }

// Peaks keep six fixed decimals, so 0 reads 0.000000 and a clip 1.000000.
std::string peak(float value) {
  char buffer[64];
  // The largest finite float has 39 digits before the point; with sign, point and six decimals
  // that makes 47 characters, so 64 bytes also hold the terminating null.
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string vst3DiagnosticsJson(std::uint32_t index, std::uint32_t channelId, const Vst3ProcessorDiagnostics& d) {
  const Vst3PluginInfo& i = d.info;
  // The first key opens the brace; every later one brings its own leading comma.
  std::string out = "{\"index\":" + std::to_string(index);
  out += ",\"channelId\":" + std::to_string(channelId);
  out += ",\"path\":" + text(d.path);
  // The explicit std::string is needed: a literal plus flag()'s result would add two pointers,
  // which does not compile.
  out += std::string(",\"prepared\":") + flag(d.prepared);
  out += std::string(",\"loaded\":") + flag(d.loaded);
  out += std::string(",\"enabled\":") + flag(d.enabled);
  out += ",\"processCalls\":" + std::to_string(i.processCalls);
  out += ",\"processErrors\":" + std::to_string(i.processErrors);
  out += ",\"lastResult\":" + std::to_string(i.lastResult);
  out += ",\"midiEventsFed\":" + std::to_string(i.midiEventsFed);
  out += ",\"pluginCategory\":" + text(i.pluginCategory);
  out += ",\"inputBusCount\":" + std::to_string(i.inputBusCount);
  out += ",\"outputBusCount\":" + std::to_string(i.outputBusCount);
  out += ",\"inputBus0Channels\":" + std::to_string(i.inputBus0Channels);
  out += ",\"outputBus0Channels\":" + std::to_string(i.outputBus0Channels);
  out += ",\"latencySamples\":" + std::to_string(i.latencySamples);
  out += ",\"inputPeakCh0\":" + peak(i.inputPeakCh0);
  out += ",\"inputPeakCh1\":" + peak(i.inputPeakCh1);
  out += ",\"outputPeakCh0\":" + peak(i.outputPeakCh0);
  out += ",\"outputPeakCh1\":" + peak(i.outputPeakCh1);
  out += ",\"lastError\":" + text(i.lastError);
  out += ",\"classId\":" + text(i.classId);
  return out + "}";
}

}  // namespace AUDIO_PROCESSING

#pragma once

#include <string>

#include "plugins/Vst3PluginInfo.h"

namespace AUDIO_PROCESSING {

// Every field of the record as one JSON object, in the record's order. Plug-in
// texts are escaped, so the object parses whatever bytes a plug-in reported.
std::string vst3PluginInfoJson(const Vst3PluginInfo& info);

}  // namespace AUDIO_PROCESSING

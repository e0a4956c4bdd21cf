#include "plugins/PluginUiContext.h"

namespace AUDIO_PROCESSING {

namespace {
thread_local PluginUiContext* tCurrent = nullptr;
}

PluginUiContext* PluginUiContext::current() { return tCurrent; }

void PluginUiContext::setCurrent(PluginUiContext* context) { tCurrent = context; }

}  // namespace AUDIO_PROCESSING

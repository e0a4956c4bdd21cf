#pragma once

#include <vector>

namespace AUDIO_PROCESSING {

// The application icon at `size` pixels as _NET_WM_ICON wants it (width,
// height, ARGB pixels), empty when the icon has no image of that size. Each
// load appends a "plugin_ui.icon_load" line to VELMOR_ENGINE_LOG_FILE when it is set.
std::vector<unsigned long> loadEditorIcon(int size);

// The sizes editor windows show: the large icon, then the small one.
inline constexpr int kEditorIconSizes[] = {32, 16};

}  // namespace AUDIO_PROCESSING

#pragma once

#include <chrono>

namespace AUDIO_PROCESSING {

// How long a caller waits for its task on the plug-in UI thread.
inline constexpr std::chrono::milliseconds kUiTaskTimeout{90000};
// Editor windows: created at this size and centred by it.
inline constexpr int kEditorDefaultWidth = 960;
inline constexpr int kEditorDefaultHeight = 640;
// Each open editor's controller flush.
inline constexpr std::chrono::milliseconds kEditorTimerInterval{33};
// Dots per inch that count as scale 1.0.
inline constexpr double kScaleBaseDpi = 96.0;
inline constexpr const char* kEditorDefaultTitle = "Velmor VST3 Plugin";
inline constexpr const char* kEditorWindowClass = "VelmorVstHostWindow";

}  // namespace AUDIO_PROCESSING

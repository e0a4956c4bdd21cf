#pragma once

#include <chrono>

namespace AUDIO_PROCESSING {

// How long a caller waits for its task on the plug-in UI thread.
inline constexpr std::chrono::milliseconds kUiTaskTimeout{90000};
// How long the engine's exit waits for the UI thread to end before it lets the
// thread go (a thread known to be stuck is not waited for at all).
inline constexpr std::chrono::milliseconds kUiStopWait{3000};
// Tests shorten the task wait through this variable (whole milliseconds).
inline constexpr const char* kUiTaskTimeoutEnv = "VELMOR_UI_TASK_TIMEOUT_MS";
// Editor windows: created at this size and centred by it.
inline constexpr int kEditorDefaultWidth = 960;
inline constexpr int kEditorDefaultHeight = 640;
// Each open editor's controller flush.
inline constexpr std::chrono::milliseconds kEditorTimerInterval{33};
// Every loaded instance's controller flush, editor open or not.
inline constexpr std::chrono::milliseconds kControllerUpdateInterval{33};
// Dots per inch that count as scale 1.0.
inline constexpr double kScaleBaseDpi = 96.0;
inline constexpr const char* kEditorDefaultTitle = "Velmor VST3 Plugin";
inline constexpr const char* kEditorWindowClass = "VelmorVstHostWindow";

}  // namespace AUDIO_PROCESSING

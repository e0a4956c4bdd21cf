#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "errors/ErrorEnvelope.h"

// How a plug-in load tells that the engine's plug-in UI thread no longer comes
// back: from the engine's own texts, and from a load that failed only when the
// engine gave up waiting for its UI-thread step. Such an engine loads nothing
// any more, so the next load starts a new engine first.
namespace velmor::commands::plugin_health {

// Any UI-thread work of an engine that already knows its UI thread stuck fails
// at once with a text beginning so, naming the plug-in it is stuck in.
inline constexpr std::string_view kStuckText = "Plugin UI thread is stuck";
// What the engine's UI host says when a caller gave up on its task ("UI task
// timeout while opening plugin editor", "... while closing/stopping", or
// "UI task timeout: " before the task's last note).
inline constexpr std::string_view kUiTaskTimeoutText = "UI task timeout";
// A load job whose UI-thread step did not succeed, for whatever reason: the
// module did not load, or the engine stopped waiting for the step.
inline constexpr std::string_view kUiStepFailedText = "Failed to prepare/load plugin on UI thread: ";
// How long the engine waits for a UI-thread step before it gives up on it. A
// step cannot fail later than that without having been given up on.
inline constexpr std::chrono::seconds kEngineUiTaskWait{90};
// The engine takes a shorter wait from this variable (whole milliseconds, at most
// the default); it inherits our environment, so we read the same value.
inline constexpr const char* kEngineUiTaskWaitEnv = "VELMOR_UI_TASK_TIMEOUT_MS";

inline std::chrono::milliseconds engine_ui_task_wait() {
  static const std::chrono::milliseconds wait = [] {
    const std::chrono::milliseconds fallback = kEngineUiTaskWait;
    const char* text = std::getenv(kEngineUiTaskWaitEnv);
    if (text == nullptr || *text < '1' || *text > '9') return fallback;
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > fallback.count()) return fallback;
    return std::chrono::milliseconds(ms);
  }();
  return wait;
}

inline bool says_ui_thread_stuck(const AppError& error) {
  return error.technical_message.find(kStuckText) != std::string::npos;
}

// Why a failure shows the engine's UI thread stuck, or none. For a load job,
// `took` runs from before its begin request to the moment it was seen ended.
inline std::optional<std::string> ui_thread_stuck_reason(const AppError& error,
                                                         std::chrono::nanoseconds took = std::chrono::nanoseconds(0)) {
  const std::string& text = error.technical_message;
  if (says_ui_thread_stuck(error) || text.find(kUiTaskTimeoutText) != std::string::npos) return text;
  if (text.rfind(kUiStepFailedText, 0) == 0 && took >= engine_ui_task_wait()) {
    return "the engine gave up waiting for the plugin UI thread: " + text;
  }
  return std::nullopt;
}

}  // namespace velmor::commands::plugin_health

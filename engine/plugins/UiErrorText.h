#pragma once

#include <mutex>
#include <string>

namespace AUDIO_PROCESSING {

// The texts a caller of the plug-in UI thread reports when its task does not
// run. The desktop application tells these cases apart by them (see
// docs/engine-plugin-hosting.md), so they stay as they are.
//
// A task that did not answer within its wait (the first time-out of a stuck
// thread): the first two when nothing else was noted, else the prefix followed by
// the note the task left (an editor open's last progress step).
inline constexpr const char* kUiOpenTimeoutText = "UI task timeout while opening plugin editor";
inline constexpr const char* kUiCloseTimeoutText = "UI task timeout while closing/stopping";
inline constexpr const char* kUiTimeoutPrefix = "UI task timeout: ";
// Work refused at once because a task has overrun its waiter and still runs: every
// later caller gets this text, naming the plug-in the thread is stuck in, until
// that task returns.
inline constexpr const char* kUiThreadStuckPrefix = "Plugin UI thread is stuck";

inline std::string uiThreadStuckText(const std::string& pluginPath) {
  if (pluginPath.empty()) return std::string(kUiThreadStuckPrefix) + ": a call into a plug-in has not returned";
  return std::string(kUiThreadStuckPrefix) + " in " + pluginPath + ": a call into that plug-in has not returned";
}

// The text a plug-in UI host reports after a failed call, shared by its callers
// (time-out texts) and its UI thread (an editor open's progress notes).
class UiErrorText {
 public:
  void set(std::string value) {
    std::lock_guard lock(mutex_);
    text_ = std::move(value);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // A caller gave up on its task: the text says so, behind the task's last note when it left one.
  void timedOut(const char* whenEmpty) {
    std::lock_guard lock(mutex_);
    text_ = text_.empty() ? std::string(whenEmpty) : kUiTimeoutPrefix + text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace AUDIO_PROCESSING

#pragma once

#include <mutex>
#include <string>

namespace AUDIO_PROCESSING {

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
    text_ = text_.empty() ? std::string(whenEmpty) : "UI task timeout: " + text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace AUDIO_PROCESSING

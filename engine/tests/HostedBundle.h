#pragma once

#include <string>
#include <vector>

#include "plugins/Vst3Module.h"

// One of Velmor's hosted test bundles, loaded as the engine loads it, with the
// journal of the calls its objects received. The fixture keeps its own handle
// on the library, so the journal survives the module's unload and can be read
// after a teardown.
namespace VELMOR::TEST {

std::string testBundlePath(const std::string& name);

class HostedBundle {
 public:
  explicit HostedBundle(const std::string& name);
  ~HostedBundle();
  HostedBundle(const HostedBundle&) = delete;
  HostedBundle& operator=(const HostedBundle&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  AUDIO_PROCESSING::Vst3Module& module() { return module_; }
  const std::string& name() const { return name_; }

  std::vector<std::string> journal() const;
  void resetJournal();
  int liveObjects() const;

 private:
  std::string name_;
  AUDIO_PROCESSING::Vst3Module module_;
  void* handle_ = nullptr;
  const char* (*journal_)() = nullptr;
  void (*reset_)() = nullptr;
  int (*live_)() = nullptr;
};

// Lines of `lines` that start with `prefix`.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);
// Index of the first line equal to `line` at or after `from`; -1 when there is none.
int indexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0);

}  // namespace VELMOR::TEST

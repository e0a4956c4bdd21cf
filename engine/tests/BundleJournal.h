#pragma once

// What a test needs to watch a hosted test bundle that an engine processor loads
// itself: the bundle's path, its call journal and its record of the last block.

#include <dlfcn.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/devices/DeviceTypes.h"

namespace VELMOR::TEST {

inline std::string hostedBundlePath(const std::string& name) {
  return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

// Holds the bundle's library open for its lifetime (so its journal outlives the
// loads and unloads of a test) and reads the journal.
class BundleJournal {
 public:
  explicit BundleJournal(const std::string& name) {
    const std::filesystem::path contents = hostedBundlePath(name) + "/Contents";
    for (const auto& arch : std::filesystem::directory_iterator(contents)) {
      const auto library = arch.path() / (name + ".so");
      if (std::filesystem::exists(library)) handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle_ == nullptr) throw std::runtime_error(name + ": no library");
    journal_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "velmor_test_journal"));
    reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "velmor_test_journal_reset"));
    lastBlock_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "velmor_test_last_block"));
    if (journal_ == nullptr || reset_ == nullptr || lastBlock_ == nullptr)
      throw std::runtime_error(name + ": no journal");
    reset_();
  }
  ~BundleJournal() { ::dlclose(handle_); }
  BundleJournal(const BundleJournal&) = delete;
  BundleJournal& operator=(const BundleJournal&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(journal_());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The lines that begin with `prefix`.
  std::vector<std::string> linesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  // What the plug-in's last process call was handed: a summary, then one line per event.
  std::vector<std::string> lastBlock() const {
    std::vector<std::string> out;
    std::istringstream in(lastBlock_());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Journal and block record both start again.
  void reset() const { reset_(); }
  // Another export of the bundle, null when it has none.
  template <typename Function>
  Function* function(const char* name) const {
    return reinterpret_cast<Function*>(::dlsym(handle_, name));
  }

 private:
  void* handle_ = nullptr;
  const char* (*journal_)() = nullptr;
  void (*reset_)() = nullptr;
  const char* (*lastBlock_)() = nullptr;
};

// A deinterleaved block the test owns; channel pointers may be taken away.
struct TestBlock {
  std::vector<std::vector<float>> samples;
  std::vector<float*> pointers;

  TestBlock(int channels, int frames, float value = 0.0f)
      : samples(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), value)) {
    for (auto& channel : samples) pointers.push_back(channel.data());
  }
  AUDIO_PROCESSING::AudioBufferView view() {
    return AUDIO_PROCESSING::AudioBufferView(pointers.data(), static_cast<std::int32_t>(pointers.size()),
                                             samples.empty() ? 0 : static_cast<std::int32_t>(samples[0].size()));
  }
};

}  // namespace VELMOR::TEST

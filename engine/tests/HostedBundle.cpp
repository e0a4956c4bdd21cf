#include "HostedBundle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

namespace VELMOR::TEST {

std::string testBundlePath(const std::string& name) {
  return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

HostedBundle::HostedBundle(const std::string& name) : name_(name) {
  const std::string path = testBundlePath(name);
  if (!module_.load(path)) {
    ADD_FAILURE() << "cannot load " << path;
    return;
  }
  handle_ = ::dlopen(VELMOR::VST3::bundleLibraryPath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "the module's library is not loaded: " << path;
    return;
  }
  journal_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "velmor_test_journal"));
  reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "velmor_test_journal_reset"));
  live_ = reinterpret_cast<int (*)()>(::dlsym(handle_, "velmor_test_live_objects"));
  if (journal_ == nullptr || reset_ == nullptr || live_ == nullptr) ADD_FAILURE() << name << " keeps no journal";
  resetJournal();
}

HostedBundle::~HostedBundle() {
  module_.unload();
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::vector<std::string> HostedBundle::journal() const {
  std::vector<std::string> lines;
  if (journal_ == nullptr) return lines;
  std::istringstream in(journal_());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void HostedBundle::resetJournal() {
  if (reset_ != nullptr) reset_();
}

int HostedBundle::liveObjects() const { return live_ != nullptr ? live_() : -1; }

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

int indexOf(const std::vector<std::string>& lines, const std::string& line, int from) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
    if (lines[i] == line) return i;
  }
  return -1;
}

}  // namespace VELMOR::TEST

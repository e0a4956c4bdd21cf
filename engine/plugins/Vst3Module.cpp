/*
 * Holds one loaded module through a shared handle and picks the audio classes an instance can be
 * made from. load() drops the old module, loads the new one and checks its factory, then stores it
 * before looking for the requested class, because that search reads the members. The queries
 * answer with empty values when nothing is held.
 */
#include "Vst3Module.h"

#include <cctype>

#include "vst3/Vst3Text.h"

namespace AUDIO_PROCESSING {
namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string normalizeModulePath(const std::string& path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && isBlank(path[begin])) ++begin;
  while (end > begin && isBlank(path[end - 1])) --end;
  // At least two characters are required so that a lone quote is not taken as both ends. A path
  // given as blank, "a b", blank becomes a b.
  if (end - begin >= 2 && path[begin] == '"' && path[end - 1] == '"') {
    ++begin;
    --end;
  }
  return path.substr(begin, end - begin);
}

bool Vst3Module::load(const std::string& path, const std::string& classId) {
  const std::string normalized = normalizeModulePath(path);
  unload();
  lastError_.clear();
  std::string error;
  std::shared_ptr<VELMOR::VST3::Module> module;
  bool loaded = false;
  // A module whose entry code throws is refused; it is unloaded only after the
  // exception (possibly of the module's own type) is gone.
  try {
    loaded = VELMOR::VST3::Module::load(normalized, module, error);
  } catch (const std::exception& e) {
    error = std::string("the module's entry code threw: ") + e.what();
    loaded = false;
  } catch (...) {
    error = "the module's entry code threw";
    loaded = false;
  }
  if (!loaded || module == nullptr || module->factory() == nullptr) {
    module.reset();
    lastError_ = error.empty() ? "the module offers no plug-in factory" : error;
    return false;
  }
  module_ = std::move(module);
  path_ = path;
  classId_ = classId;
  // audioClasses() filters by classId_ on module_, so both must be set by now. Without a requested
  // id this check is skipped, and a module with no audio class still loads.
  if (!classId.empty() && audioClasses().empty()) {
    lastError_ = "the module has no audio class with id " + classId + ": " + normalized;
    // unload() leaves lastError_ alone, so the reason set above survives it.
    unload();
    return false;
  }
  return true;
}

void Vst3Module::unload() {
  module_.reset();
  path_.clear();
  classId_.clear();
}

std::vector<VELMOR::VST3::ClassInfo> Vst3Module::audioClasses() const {
  std::vector<VELMOR::VST3::ClassInfo> out;
  for (VELMOR::VST3::ClassInfo& info : classInfos()) {
    if (info.category != VELMOR::VST3::kAudioModuleClass) continue;
    if (!classId_.empty() && !VELMOR::VST3::classIdMatches(info.id, classId_)) continue;
    // Moving is fine here: classInfos() returned a fresh vector that lives only for this loop.
    out.push_back(std::move(info));
  }
  return out;
}

std::string Vst3Module::factoryVendor() const { return isLoaded() ? module_->factoryInfo().vendor : std::string(); }

bool Vst3Module::isLoaded() const { return module_ != nullptr && module_->factory() != nullptr; }

VELMOR::VST3::IPluginFactory* Vst3Module::factory() const { return module_ ? module_->factory() : nullptr; }

std::vector<VELMOR::VST3::ClassInfo> Vst3Module::classInfos() const {
  return isLoaded() ? module_->classInfos() : std::vector<VELMOR::VST3::ClassInfo>{};
}

}  // namespace AUDIO_PROCESSING

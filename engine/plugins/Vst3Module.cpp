#include "Vst3Module.h"

#include <cctype>

namespace AUDIO_PROCESSING {
namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string normalizeModulePath(const std::string& path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && isBlank(path[begin])) ++begin;
  while (end > begin && isBlank(path[end - 1])) --end;
  if (end - begin >= 2 && path[begin] == '"' && path[end - 1] == '"') {
    ++begin;
    --end;
  }
  return path.substr(begin, end - begin);
}

bool Vst3Module::load(const std::string& path) {
  const std::string normalized = normalizeModulePath(path);
  unload();
  std::string error;  // the loader's reason is not reported by a module load
  std::shared_ptr<VELMOR::VST3::Module> module;
  bool loaded = false;
  // A module whose entry code throws is refused; it is unloaded only after the
  // exception (possibly of the module's own type) is gone.
  try {
    loaded = VELMOR::VST3::Module::load(normalized, module, error);
  } catch (...) {
    loaded = false;
  }
  if (!loaded || module == nullptr || module->factory() == nullptr) return false;
  module_ = std::move(module);
  path_ = path;
  return true;
}

void Vst3Module::unload() {
  module_.reset();
  path_.clear();
}

bool Vst3Module::isLoaded() const { return module_ != nullptr && module_->factory() != nullptr; }

VELMOR::VST3::IPluginFactory* Vst3Module::factory() const { return module_ ? module_->factory() : nullptr; }

std::vector<VELMOR::VST3::ClassInfo> Vst3Module::classInfos() const {
  return isLoaded() ? module_->classInfos() : std::vector<VELMOR::VST3::ClassInfo>{};
}

}  // namespace AUDIO_PROCESSING

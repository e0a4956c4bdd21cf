#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vst3/Vst3Module.h"

namespace AUDIO_PROCESSING {

// The path with blanks trimmed at both ends, then one pair of enclosing double
// quotes removed (as pasted paths often carry them); the inside is kept as is.
std::string normalizeModulePath(const std::string& path);

// One loaded VST3 module and the path it was loaded from. The library stays
// loaded while the module or anything taken from it holds the module handle.
class Vst3Module {
 public:
  // Drops what was held first. False (and nothing held) when the module cannot
  // be loaded or offers no factory.
  bool load(const std::string& path);
  void unload();
  bool isLoaded() const;

  VELMOR::VST3::IPluginFactory* factory() const;
  // The factory's classes in factory order; empty when nothing is held.
  std::vector<VELMOR::VST3::ClassInfo> classInfos() const;
  // The path exactly as passed to load, empty when nothing is held.
  const std::string& path() const { return path_; }

 private:
  std::shared_ptr<VELMOR::VST3::Module> module_;
  std::string path_;
};

}  // namespace AUDIO_PROCESSING

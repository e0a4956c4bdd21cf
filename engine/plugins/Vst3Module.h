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
  // be loaded or offers no factory, or when `classId` is given and the factory
  // has no audio class of that id; lastError() then says why. `classId` is a
  // class id text (the scanner's form, or the older one caches kept); empty
  // means the first audio class that can be created.
  bool load(const std::string& path, const std::string& classId = {});
  void unload();
  bool isLoaded() const;

  VELMOR::VST3::IPluginFactory* factory() const;
  // The factory's classes in factory order; empty when nothing is held.
  std::vector<VELMOR::VST3::ClassInfo> classInfos() const;
  // The audio classes an instance may be made of, in the order to try them:
  // the one class asked for, or every audio class in factory order.
  std::vector<VELMOR::VST3::ClassInfo> audioClasses() const;
  // The factory's own vendor, for classes that name none.
  std::string factoryVendor() const;
  // The path exactly as passed to load, empty when nothing is held.
  const std::string& path() const { return path_; }
  // The class id asked for at the last load, empty for the default class.
  const std::string& classId() const { return classId_; }
  // Why the last load failed; empty after one that succeeded.
  const std::string& lastError() const { return lastError_; }

 private:
  std::shared_ptr<VELMOR::VST3::Module> module_;
  std::string path_;
  std::string classId_;
  std::string lastError_;
};

}  // namespace AUDIO_PROCESSING

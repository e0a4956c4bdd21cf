#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Vst3PluginFactory.h"

namespace VELMOR::VST3 {

struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  int32 flags = 0;
};

// One class of a factory, from the newest info record the factory offers.
struct ClassInfo {
  std::array<uint8, 16> id{};
  int32 cardinality = 0;
  std::string category;
  std::string name;
  std::string vendor;  // empty when the class names none (and always for a first-version factory)
  std::string version;
  std::string sdkVersion;
  uint32 classFlags = 0;
  std::vector<std::string> subCategories;
};

// A loaded VST3 module: the shared library, its entry call and its factory.
// ModuleEntry runs at each load and ModuleExit when its last reference goes; the
// library itself stays mapped until the process ends, so a module loaded again
// finds its own static data (and that of the libraries it uses) as it left it.
// Everything the module's code does runs on the calling thread and may throw
// whatever the module throws.
class Module {
 public:
  // `path` names a bundle folder (Name.vst3/Contents/<arch>-linux/Name.so is
  // loaded) or a module file. Only regular files are opened: a FIFO or device
  // named like a module would block or misbehave. Null with `error` set when the
  // module cannot be loaded or offers no factory.
  static std::shared_ptr<Module> create(const std::string& path, std::string& error);
  // The same, with `holder` set before any of the module's code runs: when that
  // code throws, the caller still holds the module, so an exception of the
  // module's own type can be handled before its code is unloaded.
  static bool load(const std::string& path, std::shared_ptr<Module>& holder, std::string& error);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  const std::string& libraryPath() const { return libraryPath_; }
  IPluginFactory* factory() const { return factory_; }

  FactoryInfo factoryInfo() const;
  // The factory's classes in its order; a class whose record the factory refuses is left out.
  std::vector<ClassInfo> classInfos() const;

 private:
  Module() = default;

  std::string path_;
  std::string libraryPath_;
  void* handle_ = nullptr;
  bool entered_ = false;
  IPluginFactory* factory_ = nullptr;
};

// The library file inside a bundle folder for this machine.
std::string bundleLibraryPath(const std::string& bundlePath);

}  // namespace VELMOR::VST3

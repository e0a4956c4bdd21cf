/*
 * Loads a module and turns each audio class its factory lists into a PluginDescription, with the
 * factory's vendor standing in where a class names none. A failed load comes back as text for the
 * caller, while an exception goes to standard error, so one bad module does not end the walk.
 */
#include "Vst3ModuleInspector.h"

#include <filesystem>
#include <memory>

#include "plugins/PluginCategory.h"
#include "os/FileIo.h"
#include "vst3/Vst3Module.h"
#include "vst3/Vst3Text.h"

namespace VST_SCAN {
namespace {

void reportToStdErr(const std::string& line) { VELMOR::OS::writeAll(2, line + "\n"); }

void describeClasses(const VELMOR::VST3::Module& module, const std::string& modulePath,
                     std::vector<PluginDescription>& results) {
  const VELMOR::VST3::FactoryInfo factory = module.factoryInfo();
  for (const VELMOR::VST3::ClassInfo& info : module.classInfos()) {
    if (info.category != VELMOR::VST3::kAudioModuleClass) continue;
    PluginDescription d;
    // As the plug-ins' own moduleinfo.json and the SDK's validator print it.
    d.identifier = VELMOR::VST3::classIdText(info.id);
    d.path = modulePath;
    d.name = info.name;
    d.category = info.category;
    d.vendor = info.vendor.empty() ? factory.vendor : info.vendor;
    d.pluginCategory = AUDIO_PROCESSING::pluginCategoryFromSubCategories(info.subCategories);
    for (const std::string& item : info.subCategories) {
      // The bar goes only between items: "Fx" and "Delay" become "Fx|Delay".
      if (!d.subCategories.empty()) d.subCategories += '|';
      d.subCategories += item;
    }
    results.push_back(std::move(d));
  }
}

}  // namespace

std::string inspectVst3Module(const std::string& modulePath, std::vector<PluginDescription>& results) {
  // Declared outside the handlers: an exception of the module's own type needs
  // the module's code until its handler has finished with it.
  std::shared_ptr<VELMOR::VST3::Module> module;
  std::string error;
  try {
    // The fallback text keeps a refusal from looking like success, since an empty result means the
    // module was loaded.
    if (!VELMOR::VST3::Module::load(modulePath, module, error)) return error.empty() ? "not loaded" : error;
    describeClasses(*module, modulePath, results);
  } catch (const std::filesystem::filesystem_error& e) {
    reportToStdErr("filesystem error while inspecting '" + modulePath + "': " + e.what());
  } catch (const std::exception& e) {
    reportToStdErr("error while inspecting '" + modulePath + "': " + e.what());
  } catch (...) {
    reportToStdErr("unknown error while inspecting '" + modulePath + "'");
  }
  // Reached after a caught exception too, so the empty result does not promise that every class
  // was described.
  module.reset();
  return {};
}

}  // namespace VST_SCAN

#pragma once

#include <string>

namespace VST_SCAN {

// One plug-in class found by a scan; all texts UTF-8.
struct PluginDescription {
  std::string format;  // set by the scanner thread after its format scanner ran
  std::string identifier;
  std::string path;
  std::string name;
  std::string category;
  std::string vendor;
  std::string pluginCategory;
  // The class's subcategory items joined by '|' ("Fx|Delay"), as the module gives them.
  std::string subCategories;
};

}  // namespace VST_SCAN

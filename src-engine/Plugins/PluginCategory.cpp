/*
 * Stops at the first subcategory item that marks an instrument; the bar in the prefixes keeps
 * items like "Instrumental" from matching.
 */
#include "PluginCategory.h"

#include <string_view>

namespace AUDIO_PROCESSING {

std::string pluginCategoryFromSubCategories(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    const std::string_view text(item);
    if (text == "Instrument" || text == "Fx|Instrument" || text.starts_with("Instrument|") ||
        text.starts_with("Fx|Instrument|")) {
      return "virtual_instrument";
    }
  }
  return {};
}

}  // namespace AUDIO_PROCESSING

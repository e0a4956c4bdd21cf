#pragma once

#include <string>
#include <vector>

// The plug-in record's category, shared by the engine's plug-in host and the scanner.
namespace AUDIO_PROCESSING {

// "virtual_instrument" as soon as one subcategory item is "Instrument" or
// "Fx|Instrument" or starts with "Instrument|" or "Fx|Instrument|" (exact bytes);
// otherwise empty.
std::string pluginCategoryFromSubCategories(const std::vector<std::string>& items);

}  // namespace AUDIO_PROCESSING

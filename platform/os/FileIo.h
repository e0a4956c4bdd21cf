#pragma once

#include <string_view>

namespace VELMOR::OS {

// Writes every byte, retrying after interruptions and short writes; false on an error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace VELMOR::OS

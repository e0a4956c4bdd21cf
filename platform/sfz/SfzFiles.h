#pragma once

#include <cstddef>
#include <string>

namespace VELMOR::SFZ {

// Reads a whole file that must be a regular file of at most maxBytes. Anything else
// (missing, a folder, a FIFO or device that would block or never end, too large) is
// refused with a reason in `error`.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string& error);

// Opens a regular file for reading without blocking on FIFOs; -1 with `error` set
// otherwise. The caller owns the descriptor.
int openRegularFile(const std::string& path, std::string& error);

}  // namespace VELMOR::SFZ

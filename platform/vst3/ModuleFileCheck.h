#pragma once

#include <string>

namespace VELMOR::VST3 {

// Checks that a module file holds every byte its ELF load segments claim, before
// it is mapped: the loader maps a cut-short file without complaint, and the first
// touch of a page past its end (in the loader itself, or in the module's code)
// ends the process with SIGBUS. Empty when the file may be loaded; otherwise the
// reason it is refused. A file that is no ELF object at all is left to the loader,
// whose own words then say why it cannot be loaded.
std::string checkModuleFile(const std::string& libraryPath);

}  // namespace VELMOR::VST3

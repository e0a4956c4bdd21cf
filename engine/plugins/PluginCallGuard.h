#pragma once

#include <exception>
#include <string>

namespace AUDIO_PROCESSING {

// Runs a call into plug-in code; an exception it throws is caught and its text
// kept in `thrown`, so that it never leaves a task of the plug-in UI thread
// (where it would end the engine). The text is copied inside the handler: the
// exception may be of a type defined in the plug-in's module, and that module
// must still be loaded while the exception is handled and destroyed.
template <typename Call>
bool callIntoPlugin(Call&& call, std::string& thrown) noexcept {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    try {
      thrown = e.what();
    } catch (...) {
      thrown.clear();
    }
  } catch (...) {
    thrown.clear();
  }
  if (thrown.empty()) thrown = "an exception without a text";
  return false;
}

}  // namespace AUDIO_PROCESSING

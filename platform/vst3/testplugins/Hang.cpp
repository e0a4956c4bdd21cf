// A module whose entry function never returns.
#include <unistd.h>

#include "TestFactory.h"

using namespace VELMOR::VST3;

VELMOR_TEST_EXPORT bool ModuleEntry(void*) {
  for (;;) ::pause();
  return true;
}
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() { return nullptr; }

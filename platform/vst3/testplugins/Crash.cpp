// A module that crashes the process as soon as it is entered.
#include <csignal>

#include "TestFactory.h"

using namespace VELMOR::VST3;

VELMOR_TEST_EXPORT bool ModuleEntry(void*) {
  std::raise(SIGSEGV);
  return true;
}
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() { return nullptr; }

// A module whose entry function refuses to start.
#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x454E5452, 0x59464149, 0, 1), kAudioModuleClass, "Velmor Entry Fails", "Fx", "Velmor"},
};
TestFactory factory(3, "Velmor Test Factory", kClasses, 1);
}  // namespace

VELMOR_TEST_EXPORT bool ModuleEntry(void*) { return false; }
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}

// A module that forgot its entry function.
#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x4E4F454E, 0x54525900, 0, 1), kAudioModuleClass, "Velmor No Entry", "Fx", "Velmor"},
};
TestFactory factory(3, "Velmor Test Factory", kClasses, 1);
}  // namespace

VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}

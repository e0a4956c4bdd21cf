// An effect behind a second-version factory.
#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10), kAudioModuleClass, "Velmor Echo",
     "Fx|Delay", "Velmor Test Audio"},
};
TestFactory factory(2, "Velmor Test Factory", kClasses, 1);
}  // namespace

VELMOR_TEST_MODULE_EXPORTS(factory)

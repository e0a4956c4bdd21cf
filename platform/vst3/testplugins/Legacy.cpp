// A module whose factory offers only the first interface: no vendor per class, no subcategories.
#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x4C454741, 0x43590000, 0x00000000, 0x00000001), kAudioModuleClass, "Velmor Legacy",
     "Instrument", "ignored by a first-version factory"},
};
TestFactory factory(1, "Velmor Legacy Maker", kClasses, 1);
}  // namespace

VELMOR_TEST_MODULE_EXPORTS(factory)

// An instrument: two audio classes (one naming no vendor of its own) and their edit controller.
#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x56454C4D, 0x53594E54, 0x48000001, 0x00000001), kAudioModuleClass, "Velmor Synth",
     "Instrument|Synth", "Velmor Test Audio"},
    {InterfaceId::fromWords(0x56454C4D, 0x53594E54, 0x48000002, 0x00000002), kAudioModuleClass,
     "Velmor Synth Pad \xC3\x9C", "Fx|Instrument", ""},
    {InterfaceId::fromWords(0x56454C4D, 0x53594E54, 0x48000003, 0x00000003), "Component Controller Class",
     "Velmor Synth Controller", "", "Velmor Test Audio"},
};
TestFactory factory(3, "Velmor Test Factory", kClasses, 3);
}  // namespace

VELMOR_TEST_MODULE_EXPORTS(factory)

// A module that throws an exception of its own type while its classes are read.
#include <stdexcept>

#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
// Defined in this module only: its vtable goes away when the module is unloaded.
class ClassTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x5448524F, 0x57530000, 0, 1), kAudioModuleClass, "Velmor Throws", "Fx", "Velmor"},
    {InterfaceId::fromWords(0x5448524F, 0x57530000, 0, 2), kAudioModuleClass, "Velmor Throws 2", "Fx", "Velmor"},
};
void throwOnSecond(int32 index) {
  if (index == 1) throw ClassTableError("class table is damaged");
}
TestFactory factory(3, "Velmor Test Factory", kClasses, 2, throwOnSecond);
}  // namespace

VELMOR_TEST_MODULE_EXPORTS(factory)

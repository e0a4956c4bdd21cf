// A module whose entry waits while the file named by VELMOR_TEST_PLUGIN_GATE
// exists, so a test can hold a scan at a known point and let it go.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x47415445, 0, 0, 1), kAudioModuleClass, "Velmor Gate", "Fx", "Velmor Test Audio"},
};
TestFactory factory(3, "Velmor Test Factory", kClasses, 1);
}  // namespace

VELMOR_TEST_EXPORT bool ModuleEntry(void*) {
  const char* gate = std::getenv("VELMOR_TEST_PLUGIN_GATE");
  struct stat st {};
  // Bounded, so that a test that fails half-way leaves no process behind for long.
  for (int i = 0; gate != nullptr && i < 6000 && ::stat(gate, &st) == 0; ++i) ::usleep(5000);
  return true;
}
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}

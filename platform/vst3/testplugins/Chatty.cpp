// A module that writes to standard output in every way a module can.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "TestFactory.h"

using namespace VELMOR::VST3;
using namespace VELMOR::VST3::TEST;

namespace {
const TestClass kClasses[] = {
    {InterfaceId::fromWords(0x43484154, 0x54590000, 0, 1), kAudioModuleClass, "Velmor Chatty", "Fx|Dynamics",
     "Velmor Test Audio"},
};
void chatter(int32) {
  std::printf("chatty: reading a class {\"type\":\"event\"\n");
  std::fflush(stdout);
  std::cout << "chatty: via iostream" << std::endl;
  const char raw[] = "chatty: raw write to descriptor 1\n";
  (void)!::write(1, raw, sizeof raw - 1);
}
TestFactory factory(3, "Velmor Test Factory", kClasses, 1, chatter);
}  // namespace

VELMOR_TEST_EXPORT bool ModuleEntry(void*) {
  std::puts("chatty: entered");
  std::fflush(stdout);
  return true;
}
VELMOR_TEST_EXPORT bool ModuleExit() { return true; }
VELMOR_TEST_EXPORT IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}

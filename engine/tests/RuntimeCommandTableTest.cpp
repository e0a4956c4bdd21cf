#include <gtest/gtest.h>

#include <set>

#include "audio/devices/LinuxPlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

TEST(RuntimeCommandTable, RouterHoldsTheRuntimeAndDriverCommands) {
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  EngineRuntime runtime(createPlatformAdapter());
  ASSERT_TRUE(runtime.initialize());
  IPC::CommandRouter router;
  runtime.registerJsonCommands(router);

  const auto& table = runtimeCommandTable();
  ASSERT_EQ(table.size(), 48u);
  const std::set<std::string> heavy = {"plugin.load", "channel.load_instrument"};
  for (const auto& spec : table) {
    const auto* entry = router.find(spec.name);
    ASSERT_NE(entry, nullptr) << spec.name;
    EXPECT_EQ(entry->commandClass, heavy.count(spec.name) ? IPC::CommandClass::heavy : IPC::CommandClass::control)
        << spec.name;
  }
  const char* drivers[] = {"engine.get_drivers_info",   "engine.list_asio",           "engine.refresh_audio_config",
                           "engine.get_driver_details", "engine.apply_driver_config", "engine.select_driver",
                           "engine.list_channels",      "engine.select_input",        "engine.select_output"};
  for (const char* name : drivers) {
    const auto* entry = router.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->commandClass, IPC::CommandClass::control);
  }
  EXPECT_EQ(router.size(), 48u + 9u);
  EXPECT_EQ(table.front().name, std::string("engine.status"));
  EXPECT_EQ(table.back().name, std::string("midi.schedule.channel_status"));
}

TEST(RuntimeLifecycle, StartsClosedAndShutsDownTwice) {
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  EngineRuntime runtime(createPlatformAdapter());
  ASSERT_TRUE(runtime.initialize());
  EXPECT_TRUE(runtime.pluginUiHost.isRunning());
  const auto status = runtime.executeOnControl([&] { return runtime.handleStatus(); });
  EXPECT_EQ(
      status.payload,
      R"({"initialized":true,"open":false,"started":false,"sampleRate":48000,"framesPerBuffer":64,"inputChannels":2,"outputChannels":2})");
  runtime.shutdown();
  EXPECT_FALSE(runtime.pluginUiHost.isRunning());
  EXPECT_EQ(runtime.executeOnControl([] { return IPC::makeOkResult("{}"); }).error.code, "BUSY");
  runtime.shutdown();
}

TEST(RuntimeLifecycle, MissingAdapterFailsInitialisation) {
  EngineRuntime runtime(nullptr);
  EXPECT_FALSE(runtime.initialize());
}

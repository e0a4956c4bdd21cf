// A load whose UI-thread step outlives its caller's wait, on an in-process
// runtime: the caller answers the failure at once, and the step, ending later,
// tears the plug-in down itself and never publishes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/devices/LinuxPlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "BundleJournal.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

namespace {

IPC::CommandRequest request(const std::string& payload) {
  IPC::CommandRequest r;
  r.payload = payload;
  return r;
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 12000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return condition();
}

}  // namespace

TEST(PluginLateLoad, AStepEndingAfterItsWaiterGaveUpUnloadsAndPublishesNothing) {
  VELMOR::TEST::TempDir dir;
  const std::string latch = dir.file("open");
  if (std::getenv("VELMOR_LOG_DIR") == nullptr) ::setenv("VELMOR_LOG_DIR", dir.path().c_str(), 1);
  ::setenv("VELMOR_TEST_ENTRY_LATCH", latch.c_str(), 1);
  VELMOR::TEST::BundleJournal journal("GainLatchedEntry");
  EngineRuntime rt(createPlatformAdapter());
  ASSERT_TRUE(rt.initialize());
  rt.pluginUiHost.setTaskTimeout(std::chrono::milliseconds(200));

  const std::string path = VELMOR::TEST::hostedBundlePath("GainLatchedEntry");
  const IPC::CommandResult late = rt.handlePluginLoad(request(R"({"path":")" + path + R"("})"));
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.error.code, "INTERNAL");
  EXPECT_EQ(late.error.message, "Failed to prepare/load plugin on UI thread: " + path);

  std::ofstream(latch) << "go";
  // The instance the late step built is torn down again, and nothing reaches a channel.
  ASSERT_TRUE(eventually([&] { return !journal.linesStarting("component.terminate").empty(); }));
  EXPECT_EQ(journal.linesStarting("component.initialize").size(), 1u);
  EXPECT_EQ(journal.linesStarting("component.terminate").size(), 1u);
  EXPECT_EQ(rt.executeOnControl([&] { return rt.handlePluginDiagnostics(); }).payload, R"({"plugins":[]})");
  // The plug-in's terminate is written before the late step has returned; the UI thread counts
  // as stuck in it until then.
  ASSERT_TRUE(eventually([&] { return !rt.pluginUiHost.stuckIn().has_value(); }));

  // The registry is untouched: the next load takes index 0.
  rt.pluginUiHost.setTaskTimeout(std::chrono::seconds(60));
  const IPC::CommandResult next = rt.handlePluginLoad(request(R"({"path":")" + path + R"("})"));
  ASSERT_TRUE(next.ok) << next.error.message;
  EXPECT_NE(next.payload.find(R"("index":0,)"), std::string::npos) << next.payload;
  rt.shutdown();
  ::unsetenv("VELMOR_TEST_ENTRY_LATCH");
}

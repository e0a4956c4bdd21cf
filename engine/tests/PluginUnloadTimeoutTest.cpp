// A remove whose unload does not finish in time on the plug-in UI thread, on an
// in-process runtime: it must answer an error and keep the plug-in in its slot,
// since the unload may still run and reach the processor later.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/devices/LinuxPlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "BundleJournal.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

namespace {

const VELMOR::TEST::TempDir& processLogs() {
  static VELMOR::TEST::TempDir dir;
  return dir;
}

IPC::CommandRequest request(const std::string& payload) {
  IPC::CommandRequest r;
  r.payload = payload;
  return r;
}

}  // namespace

TEST(PluginUnloadTimeout, ARemoveThatCannotUnloadInTimeKeepsTheSlot) {
  struct Case {
    const char* name;
    bool removeChannel;
  };
  for (const Case c : {Case{"plugin.remove", false}, Case{"channel.remove", true}}) {
    SCOPED_TRACE(c.name);
    ::setenv("VELMOR_LOG_DIR", processLogs().path().c_str(), 1);
    EngineRuntime rt(createPlatformAdapter());
    ASSERT_TRUE(rt.initialize());
    const std::uint32_t track =
        rt.handleChannelAddMidiTabTrack(
              request(R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})"))
                .ok
            ? 2u
            : 0u;
    ASSERT_EQ(track, 2u);
    const IPC::CommandResult loaded = rt.handlePluginLoad(
        request(R"({"path":")" + VELMOR::TEST::hostedBundlePath("GainHalf") + R"(","channelId":2})"));
    ASSERT_TRUE(loaded.ok) << loaded.error.message;

    // The UI thread is held in a task that outlasts the callers' patience; its
    // own caller waits on, so the remove's close is the first to give up.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::thread blocker([&] {
      rt.pluginUiHost.runOnUiThread([&holding, released] {
        holding.set_value();
        released.wait();
      });
    });
    holding.get_future().wait();
    rt.pluginUiHost.setTaskTimeout(std::chrono::milliseconds(200));

    auto remove = [&] {
      return c.removeChannel ? rt.handleChannelRemove(request(R"({"channelId":2})"))
                             : rt.executeOnControl([&] { return rt.handlePluginRemove(0); });
    };
    // The first time-out answers its own text; from then on the stuck thread's.
    const IPC::CommandResult refused = remove();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.code, "INTERNAL");
    EXPECT_EQ(refused.error.message, "UI task timeout while closing/stopping");
    const IPC::CommandResult again = remove();
    EXPECT_EQ(again.error.message.rfind("Plugin UI thread is stuck", 0), 0u) << again.error.message;
    IPC::CommandResult listed = rt.executeOnControl([&] { return rt.handlePluginDiagnostics(); });
    EXPECT_NE(listed.payload.find(R"({"index":0,"channelId":2,)"), std::string::npos) << listed.payload;
    IPC::CommandResult channels = rt.handleChannelList(request("{}"));
    EXPECT_NE(channels.payload.find(R"("channelId":2,)"), std::string::npos);

    // Once the UI thread is free again the late unload runs on a processor that
    // is still alive, and the same command goes through.
    release.set_value();
    blocker.join();
    rt.pluginUiHost.setTaskTimeout(std::chrono::seconds(60));
    while (rt.pluginUiHost.stuckIn()) std::this_thread::yield();
    const IPC::CommandResult done = remove();
    EXPECT_TRUE(done.ok) << done.error.message;
    listed = rt.executeOnControl([&] { return rt.handlePluginDiagnostics(); });
    EXPECT_EQ(listed.payload, R"({"plugins":[]})");
    rt.shutdown();
  }
}

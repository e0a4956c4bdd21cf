// Channels and processors added and removed while audio blocks run on their own
// thread: nothing leaks, and nothing is freed on the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/devices/LinuxPlatformAdapter.h"
#include "commands/EngineRuntime.h"
#include "PlaybackFixture.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;

namespace {

// Atomic because processors may be destroyed on whichever thread happens to hold them, and the
// test compares the totals afterwards.
std::atomic<int> gCreated{0};
std::atomic<int> gDestroyed{0};
std::atomic<int> gDestroyedOffControl{0};
std::atomic<int> gDestroyedOnAudio{0};
thread_local bool tAudioThread = false;

// Counts its own creation and destruction and notes which thread the destructor ran on.
class TrackedProcessor : public VELMOR::TEST::ConstantProcessor {
 public:
  TrackedProcessor(EngineRuntime* rt, bool* finalPhase) : ConstantProcessor(0.05f), rt_(rt), finalPhase_(finalPhase) {
    gCreated.fetch_add(1);
  }
  ~TrackedProcessor() override {
    gDestroyed.fetch_add(1);
    if (tAudioThread) gDestroyedOnAudio.fetch_add(1);
    // The phase flag is tested first, so that once teardown has begun the runtime's executor is no
    // longer touched. Before that, a destructor on another thread than the control thread counts
    // as misplaced.
    if (!*finalPhase_ && !rt_->controlExecutor.isControlThread()) gDestroyedOffControl.fetch_add(1);
  }

 private:
  EngineRuntime* rt_;
  bool* finalPhase_;
};

IPC::CommandRequest payload(const std::string& text) {
  IPC::CommandRequest r;
  r.payload = text;
  return r;
}

// Removes a channel, waiting while the ring is full (the audio thread drains it).
void removeChannel(EngineRuntime& rt, std::uint32_t id) {
  for (;;) {
    const auto result = rt.handleChannelRemove(payload("{\"channelId\":" + std::to_string(id) + "}"));
    // BUSY alone leads to another try; success and every other error end the loop. It finishes
    // only if the audio side keeps draining, so call it while the audio thread runs.
    if (result.ok || result.error.code != "BUSY") return;
    std::this_thread::yield();
  }
}

}  // namespace

TEST(ChannelChurn, ProcessorsAreFreedOnTheControlThreadWhileBlocksRun) {
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  // Lives outside the inner scope because processors destroyed along with the runtime still read
  // it through their pointer.
  bool finalPhase = false;
  {
    EngineRuntime rt(createPlatformAdapter());
    ASSERT_TRUE(rt.initialize());
    rt.idleIntake.handToCallback();  // this test's threads run the callback, as a started stream would
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> blocks{0};
    std::thread audio([&] {
      tAudioThread = true;
      std::vector<float> l(64), r(64), il(64, 0.1f), ir(64, 0.1f);
      float* out[2] = {l.data(), r.data()};
      float* in[2] = {il.data(), ir.data()};
      while (!stop.load()) {
        rt.processingClient.process(AudioBufferView(in, 2, 64), AudioBufferView(out, 2, 64));
        blocks.fetch_add(1);
        std::this_thread::yield();
      }
    });

    std::vector<std::uint32_t> live;
    rt.handleTransportPlay(payload("{}"));
    for (int round = 0; round < 300; ++round) {
      const auto added = rt.handleChannelAddMidiTabTrack(
          payload(R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})"));
      // BUSY is an accepted outcome: the control side can outrun the audio thread, and that round
      // simply adds no channel.
      ASSERT_TRUE(added.ok || added.error.code == "BUSY") << added.error.message;
      if (added.ok) {
        // Skips 13 characters, the length of {"channelId":, so the number has to follow at once.
        // stoul stops at the first character that is not a digit.
        const auto id = static_cast<std::uint32_t>(std::stoul(added.payload.substr(13)));
        live.push_back(id);
        // Attach two processors, one to the front; detach one of them again now and then.
        rt.executeOnControl([&rt, id, &finalPhase, round]() -> IPC::CommandResult {
          auto* a = new TrackedProcessor(&rt, &finalPhase);
          auto* b = new TrackedProcessor(&rt, &finalPhase);
          ChannelCommand c;
          c.type = ChannelCommand::AttachProcessor;
          c.channelId = id;
          c.processor = a;
          // A failed push leaves the processor with the caller, which deletes it here, on the
          // control thread. After a successful push it must not be touched.
          if (!tryPushChannelCommand(rt.channelCommandQueue, c)) delete a;
          c.processor = b;
          c.insertFirst = true;
          if (!tryPushChannelCommand(rt.channelCommandQueue, c)) {
            delete b;
            // Leaves early because b is gone, and the detach below would otherwise use the address
            // of a deleted object as its key.
            return IPC::makeOkResult("{}");
          }
          if (round % 3 == 0) {
            ChannelCommand d;
            d.type = ChannelCommand::DetachProcessor;
            d.channelId = id;
            // The key is the address seen as a ProcessorIface pointer. Casting to the base first
            // matters, since a base part need not share the address of the whole object.
            d.processorKey = reinterpret_cast<std::uint64_t>(static_cast<ProcessorIface*>(b));
            tryPushChannelCommand(rt.channelCommandQueue, d);
          }
          return IPC::makeOkResult("{}");
        });
      }
      // A processor for a channel that does not exist comes straight back.
      if (round % 7 == 0) {
        rt.executeOnControl([&rt, &finalPhase]() -> IPC::CommandResult {
          ChannelCommand c;
          c.type = ChannelCommand::AttachProcessor;
          c.channelId = 999999;
          c.processor = new TrackedProcessor(&rt, &finalPhase);
          if (!tryPushChannelCommand(rt.channelCommandQueue, c)) delete c.processor;
          return IPC::makeOkResult("{}");
        });
      }
      rt.handleChannelSetGain(payload("{\"channelId\":1,\"gainMilli\":" + std::to_string(round * 10) + "}"));
      rt.handleChannelList(payload("{}"));
      // At most one channel is added and one removed per round, so no more than 8 stay live. The
      // oldest goes first, and every fifth round removes one even when there are few.
      if (live.size() > 8 || (round % 5 == 0 && !live.empty())) {
        removeChannel(rt, live.front());
        live.erase(live.begin());
      }
      if (round % 50 == 0) rt.handleTransportSeekSamples(payload(R"({"samplePosition":0})"));
    }
    for (auto id : live) removeChannel(rt, id);
    // Let the audio side take everything, then let the control side free it.
    const std::uint64_t target = blocks.load() + 50;
    while (blocks.load() < target) std::this_thread::yield();
    // The 50 further blocks have passed, giving the running callback time to take the last
    // removals off the ring.
    stop.store(true);
    audio.join();
    // With the audio thread joined, this thread plays its part: an empty block moves retired
    // processors on, then a control task gives the control thread a turn to free them.
    for (int i = 0; i < 30; ++i) {
      rt.processingClient.process(AudioBufferView(), AudioBufferView());
      rt.executeOnControl([] { return IPC::makeOkResult("{}"); });
    }
    EXPECT_EQ(rt.processingClient.channelCount(), 1u);  // the live-input channel
    // Checked while the runtime still exists, so processors that only its destructor would free
    // show up as a difference.
    EXPECT_EQ(gDestroyed.load(), gCreated.load());
    // Must be set before the scope closes and the runtime is destroyed. The audio thread has been
    // joined, so a plain bool is enough.
    finalPhase = true;
  }
  // Guards against an empty pass when most adds were BUSY. At most 643 are created: two in each of
  // 300 rounds and one more in 43 of them.
  EXPECT_GT(gCreated.load(), 100);
  EXPECT_EQ(gDestroyed.load(), gCreated.load());
  EXPECT_EQ(gDestroyedOnAudio.load(), 0);
  EXPECT_EQ(gDestroyedOffControl.load(), 0);
}

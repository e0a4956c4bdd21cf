// The audio thread keeps processing while another thread unloads, loads and
// prepares the same processor: processing skips the calls a rebuild would
// overlap, never waits, and nothing is torn down under a running call, also
// when the call does not return.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "HostLogCapture.h"
#include "BundleJournal.h"
#include "plugins/Vst3Processor.h"
#include "TempDir.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;
using VELMOR::TEST::TestBlock;

TEST(Vst3ProcessorThreads, ProcessingWhileAnotherThreadRebuilds) {
  struct Case {
    const char* bundle;
  };
  const Case cases[] = {{"Sine"}, {"Gain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    BundleJournal keepLoaded(c.bundle);
    Vst3Processor p;
    ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
    ASSERT_TRUE(p.load(hostedBundlePath(c.bundle), {}));
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> blocks{0};
    std::thread audio([&] {
      TestBlock block(2, 256, 0.25f);
      MidiScheduleEvent events[4];
      for (int i = 0; i < 4; ++i) {
        events[i].samplePosition = i * 50;
        events[i].status = i % 2 == 0 ? 0x90 : 0x80;
        events[i].data1 = static_cast<std::uint8_t>(60 + i);
        events[i].data2 = 100;
      }
      double tempo = 100.0;
      while (!done.load(std::memory_order_acquire)) {
        p.setTempo(tempo);
        tempo = tempo > 180.0 ? 100.0 : tempo + 1.0;
        p.processEvents(MidiEventView{events, 4, 0});
        p.process(block.view());
        blocks.fetch_add(1, std::memory_order_relaxed);
      }
    });
    for (int round = 0; round < 60; ++round) {
      switch (round % 4) {
        case 0: p.unload(); break;
        case 1: EXPECT_TRUE(p.load(hostedBundlePath(c.bundle), {})); break;
        case 2: EXPECT_TRUE(p.prepare(round % 8 == 2 ? 44100.0 : 48000.0, 64, 2, 2)); break;
        default: p.setEnabled(round % 8 == 3); break;
      }
      // Let the audio thread in between the rebuilds.
      const std::uint64_t seen = blocks.load(std::memory_order_relaxed);
      while (blocks.load(std::memory_order_relaxed) < seen + 3) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    p.unload();
    EXPECT_GT(blocks.load(), 180u);
  }
}

// A plug-in that does not return from process: every build waits for it a
// bounded time and then refuses with the instance untouched, so neither the UI
// thread nor the engine's exit hangs behind the audio thread. Once the call
// returns, the same teardown goes through.
TEST(Vst3ProcessorThreads, ABuildRefusesWhileProcessingDoesNotReturn) {
  VELMOR::TEST::TempDir dir;
  const std::string latch = dir.file("open");
  ::setenv("VELMOR_TEST_PROCESS_LATCH", latch.c_str(), 1);
  Vst3Processor p("GainBlocksInProcess");
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(hostedBundlePath("GainBlocksInProcess"), {}));
  std::atomic<bool> returned{false};
  std::thread audio([&] {
    TestBlock block(2, 64, 0.25f);
    p.process(block.view());
    returned = true;
  });
  while (!p.processingInside()) std::this_thread::yield();

  struct Case {
    const char* name;
    std::function<bool()> build;
  };
  const Case cases[] = {
      {"unload", [&] { return p.unload(); }},
      {"prepare at another rate", [&] { return p.prepare(44100.0, 64, 2, 2); }},
      {"rebuild", [&] { return p.rebuild(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.build());
    EXPECT_TRUE(p.processingStuck());
    EXPECT_TRUE(p.isLoaded()) << "nothing was torn down under the running call";
    EXPECT_FALSE(returned.load());
  }
  EXPECT_EQ(p.diagnostics().sampleRate, 48000.0);

  std::ofstream(latch) << "go";
  audio.join();
  EXPECT_FALSE(p.processingInside());
  EXPECT_TRUE(p.unload());
  EXPECT_FALSE(p.processingStuck());
  EXPECT_FALSE(p.isLoaded());
  ::unsetenv("VELMOR_TEST_PROCESS_LATCH");
}

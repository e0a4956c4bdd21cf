// The audio callback allocates and frees nothing: every operator new and delete
// made while a block renders is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "audio/midi/MidiScheduleQueue.h"
#include "audio/instruments/SfizzInstrumentProcessor.h"
#include "audio/instruments/SoundFontInstrumentProcessor.h"
#include "BundleJournal.h"
#include "PlaybackFixture.h"
#include "plugins/Vst3Processor.h"
#include "ScheduledEvents.h"
#include "SfzFixture.h"
#include "TempDir.h"

namespace {
// Thread-local, so a thread that has not set the flag passes through the operators below
// uncounted. In these tests the test thread alone sets it, which is why the two counters can be
// plain integers.
thread_local bool tCounting = false;
std::size_t gAllocations = 0;
std::size_t gFrees = 0;

// Counts first, then allocates. A request for 0 bytes becomes 1, because malloc(0) may return
// null, which here would be taken for exhausted memory and throw.
void* allocate(std::size_t size) {
  if (tCounting) ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Deleting null frees nothing, so it is not counted.
void release(void* p) noexcept {
  if (p != nullptr && tCounting) ++gFrees;
  std::free(p);
}
}  // namespace

// Replacing the global forms catches allocations made deep inside the engine and the standard
// containers, not just those written in a test.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The no-throw forms too (a stable sort takes its buffer with them), so that every
// form of delete frees what its own form of new took.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Repeats the counting instead of calling allocate(), whose bad_alloc would end the process if
  // it left a noexcept function. Failure is reported as null.
  if (tCounting) ++gAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Forwards to the single-object form, which does the counting. Adding a count here would record
// each array twice.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size is not needed, since free() finds the block from its pointer. These forms must be
// replaced too, because the compiler may choose them when it knows the size.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::ConstantProcessor;
using VELMOR::TEST::OfflineEngine;
using VELMOR::TEST::ScheduledEvents;

TEST(AudioThread, BlocksAllocateAndFreeNothing) {
  OfflineEngine e;
  MetronomeConfig config;
  config.enabled = true;
  config.countInBars = 1;
  e.metronome.configure(config);
  const std::uint64_t ticks[] = {0, 1920, 3840};
  const std::uint32_t tempos[] = {120000, 90000, 150000};
  e.transport.loadTempoMap(48000, 960, ticks, tempos, 3);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(e.addTabTrack(new ConstantProcessor(0.01f)));
  e.addLiveInput();
  // Scheduled notes for every channel, arriving while blocks render: sorting,
  // merging, seek and loop re-arming and the block budget all run.
  auto queue = std::make_unique<MidiScheduleQueue>();
  // The client is given a plain pointer, so the queue has to stay alive for as long as blocks are
  // processed.
  e.client.setBlockEventSource(queue.get());
  std::uint32_t sequence = 0;
  auto pushChunk = [&](std::uint64_t firstTick, std::uint64_t spacing) {
    MidiScheduleChunk chunk;
    for (std::uint32_t i = 0; i < 256; ++i) {
      MidiScheduleEvent& ev = chunk.events[chunk.eventCount++];
      // With spacing 7 the first event lies 1785 ticks after firstTick and the last one on
      // firstTick itself. With spacing 0 all 256 share one tick.
      ev.tickPosition = firstTick + (255 - i) * spacing;  // out of order within the chunk
      ev.channelId = ids[i % ids.size()];
      ev.status = i % 2 ? 0x80 : 0x90;
      ev.data1 = static_cast<std::uint8_t>(40 + i % 40);
      ev.data2 = i % 2 ? 0 : 90;
      // The counter lives outside the lambda, so numbering runs on from chunk to chunk and tells
      // apart events that share a tick.
      ev.sequence = sequence++;
    }
    queue->pushChunk(chunk);
  };

  // Sized for the longest block in the test, the 8192 frames at b == 500.
  std::vector<float> l(8192), r(8192), il(8192, 0.1f), ir(8192, -0.1f);
  float* out[2] = {l.data(), r.data()};
  float* in[2] = {il.data(), ir.data()};
  // Counting covers the process call and nothing else. Pushing chunks and commands or creating
  // processors between blocks may allocate freely.
  auto run = [&](std::int32_t frames) {
    tCounting = true;
    e.client.process(AudioBufferView(in, 2, frames), AudioBufferView(out, 2, frames));
    tCounting = false;
  };
  run(64);  // applies the adds and attaches
  e.transport.pushCommand(TransportCommand::play(96000));
  e.transport.pushCommand(TransportCommand::setLoopRange(0, 48000, true));
  // Cleared after the first block, so whatever applying the 32 adds and attaches cost is left out.
  gAllocations = gFrees = 0;
  for (int b = 0; b < 3000; ++b) {
    // 300 chunks of 256 events, starting at ticks 0, 30, 60 and so on up to 8970.
    if (b % 10 == 0) pushChunk(static_cast<std::uint64_t>(b) * 3, 7);
    if (b == 50) {
      for (int i = 0; i < 4; ++i) pushChunk(1500, 0);  // over a thousand notes due in one block
    }
    // 30000 lies inside the loop range, 18000 short of its end, which takes 282 blocks of 64
    // frames to cover.
    if (b == 100) e.transport.pushCommand(TransportCommand::seek(30000));
    if (b == 200) e.transport.pushCommand(TransportCommand::setTempo(90000));
    if (b == 300) {
      e.remove(ids[0]);  // retiring goes through the ring, not through delete
      e.attach(ids[1], new ConstantProcessor(0.2f));
    }
    if (b == 400) e.channel(ids[2])->gain.store(0.3f);
    // One block of 8192 frames among blocks of 64, to show that a sudden change of size needs no
    // new memory either.
    run(b == 500 ? 8192 : 64);
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  const MidiScheduleStats stats = queue->readStats();
  // These three show that events really were dispatched, dropped over budget and skipped. Without
  // them an idle queue would also pass with zero allocations.
  EXPECT_GT(stats.dispatchedEvents, 10000u);
  EXPECT_GT(stats.droppedBlockBudget, 0u);
  EXPECT_GT(stats.skippedBeforeBlock, 0u);
  e.drainRetired();
}

TEST(AudioThread, SfzInstrumentEventsAndBlocksAllocateAndFreeNothing) {
  VELMOR::TEST::TempDir dir;
  VELMOR::TEST::writeSineWav(dir.file("a.wav"), VELMOR::TEST::SineWav{440.0, 0.2, 48000, 2, 0.5, 0, 9599});
  VELMOR::TEST::writeSineWav(dir.file("b.wav"), VELMOR::TEST::SineWav{300.0, 0.2});
  VELMOR::TEST::writeTextFile(dir.file("i.sfz"),
                              "<global> sw_lokey=24 sw_hikey=26 sw_default=24 ampeg_release=0.05\n"
                              "<region> sw_last=24 sample=a.wav\n"
                              "<region> sw_last=25 sample=b.wav loop_mode=loop_sustain group=1 off_by=1\n"
                              "<region> sample=b.wav trigger=release lokey=60 hikey=72\n");
  VELMOR::TEST::writeTextFile(dir.file("i.artmap"), "normal = 24\npalm_mute = 25, cc:20:127\n");
  SfizzInstrumentProcessor p;
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(dir.file("i.sfz")));

  std::vector<float> l(8192), r(8192);
  float* out[2] = {l.data(), r.data()};
  std::vector<MidiScheduleEvent> events(512);
  std::int64_t start = 0;
  gAllocations = gFrees = 0;
  for (int b = 0; b < 3000; ++b) {
    const std::int32_t frames = b == 500 ? 8192 : 64;
    std::uint32_t n = 0;
    auto add = [&](std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint8_t articulation = 0) {
      MidiScheduleEvent& e = events[n++];
      // n has already been incremented here, so the first five events fall at offsets 7, 14, 21,
      // 28 and 35. In the burst the offsets wrap: the tenth event gets 70 % 64 = 6, so positions
      // are not in rising order.
      e.samplePosition = start + (n * 7) % frames;
      e.status = status;
      e.data1 = d1;
      e.data2 = d2;
      e.articulation = articulation;
    };
    // The articulation cycles through 0, 1 and 2 from block to block, so switches keep being fed.
    // The expectation at the end wants more than 1000 of them.
    add(0x90, static_cast<std::uint8_t>(40 + b % 40), 100, static_cast<std::uint8_t>(b % 3));
    // Releases the key struck 20 blocks earlier: key 40 starts at block 0 and ends at block 20,
    // where 40 + (20 + 20) % 40 is 40 again.
    add(0x80, static_cast<std::uint8_t>(40 + (b + 20) % 40), 0);
    // Sustain pedal, down for 25 blocks and up for the next 25, so releases are held back and then
    // let go together.
    add(0xB0, 64, b % 50 < 25 ? 127 : 0);
    add(0xE0, static_cast<std::uint8_t>(b % 128), 64);
    add(0xD0, 50, 0);
    if (b == 1000) {  // a burst that steals voices
      while (n < 400) add(0x90, static_cast<std::uint8_t>(n % 128), 90, 1);
    }
    if (b == 1500) add(0xB0, 120, 0);
    tCounting = true;
    p.processEvents(MidiEventView{events.data(), n, start});
    p.process(AudioBufferView(out, 2, frames));
    // Reset runs while counting is on, so it is held to the same rule as rendering.
    if (b == 2000) p.reset();
    tCounting = false;
    start += frames;
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  EXPECT_GT(p.articulationSwitchesFed(), 1000u);
}

// The SoundFont instrument on the General MIDI bank plays notes, controllers, bends
// and a reset without a single allocation on the audio thread.
TEST(AudioThread, SoundFontInstrumentAllocatesAndFreesNothing) {
  auto* instrument = new SoundFontInstrumentProcessor;
  ASSERT_TRUE(instrument->prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(instrument->load("missing-folder/gm/sonivox.sf2#0"));  // the embedded bank
  ASSERT_TRUE(instrument->embedded());
  OfflineEngine e;
  ScheduledEvents events;
  e.client.setBlockEventSource(&events);
  const std::uint32_t id = e.addTabTrack(instrument);
  // Each round spans 3200 frames, or 50 blocks. The last note-off falls at 64 + 39 * 3200 + 2560 =
  // 127424, within the 2100 * 64 = 134400 frames rendered below.
  std::int64_t frame = 64;
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < 8; ++k)
      events.add(frame, id, 0x90, static_cast<std::uint8_t>(36 + (round * 5 + k * 7) % 60), 100);
    // The pedal goes down in even rounds and up in odd ones, so notes released in an even round
    // ring on into the next and voices pile up.
    events.add(frame + 640, id, 0xB0, 64, round % 2 == 0 ? 127 : 0);
    events.add(frame + 1280, id, 0xE0, 0, static_cast<std::uint8_t>(round * 3 % 128));
    events.add(frame + 1920, id, 0xB0, static_cast<std::uint8_t>(round % 3 == 0 ? 123 : 7), 90);
    for (int k = 0; k < 8; ++k)
      events.add(frame + 2560, id, 0x80, static_cast<std::uint8_t>(36 + (round * 5 + k * 7) % 60), 0);
    frame += 3200;
  }
  std::vector<float> l(64), r(64), il(64), ir(64);
  float* out[2] = {l.data(), r.data()};
  float* in[2] = {il.data(), ir.data()};
  e.client.process(AudioBufferView(in, 2, 64), AudioBufferView(out, 2, 64));  // applies the add and the attach
  e.transport.pushCommand(TransportCommand::play(0));
  gAllocations = gFrees = 0;
  std::int32_t loudest = 0;
  for (int b = 0; b < 2100; ++b) {
    tCounting = true;
    e.client.process(AudioBufferView(in, 2, 64), AudioBufferView(out, 2, 64));
    // By now 1901 * 64 = 121664 frames have been rendered, exactly where round 38 begins, so two
    // rounds still have to play after the reset.
    if (b == 1900) instrument->reset();
    tCounting = false;
    loudest = std::max(loudest, instrument->activeVoiceCount());
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  // More voices than the eight keys struck in one round, so the zero counts come from overlapping
  // notes. The 320 below is 40 rounds of 8 note-ons, with none lost.
  EXPECT_GT(loudest, 8);
  EXPECT_EQ(instrument->noteOnsFed(), 320u);
}

// Hosted plug-ins, an instrument and an effect that reports its parameter back,
// with editor edits arriving between blocks, 512 notes in every block and now
// and then a block longer than the plug-ins were set up for.
TEST(AudioThread, HostedPluginsAllocateAndFreeNothing) {
  // Declared before the processors and so destroyed after them, which keeps both libraries loaded
  // until the processors are gone.
  VELMOR::TEST::BundleJournal keepSine("Sine");
  VELMOR::TEST::BundleJournal keepGain("GainReportsGain");
  Vst3Processor instrument;
  Vst3Processor effect;
  for (auto [p, bundle] : {std::pair{&instrument, "Sine"}, std::pair{&effect, "GainReportsGain"}}) {
    ASSERT_TRUE(p->prepare(48000.0, 64, 2, 2));
    ASSERT_TRUE(p->load(VELMOR::TEST::hostedBundlePath(bundle), {}));
    // The handler has to be installed before componentHandler() is fetched for the edits below.
    ASSERT_TRUE(p->instance().installComponentHandler());
  }
  auto* instrumentEdits = instrument.instance().componentHandler();
  auto* effectEdits = effect.instance().componentHandler();

  std::vector<MidiScheduleEvent> events(512);
  std::vector<float> l(192), r(192);
  float* out[2] = {l.data(), r.data()};
  std::int64_t start = 0;
  gAllocations = gFrees = 0;
  // Enough blocks for every periodic change below to come several times.
  constexpr int kBlocks = 20000;
  for (int b = 0; b < kBlocks; ++b) {
    const std::int32_t frames = b % 1000 == 999 ? 192 : 64;
    for (std::uint32_t i = 0; i < events.size(); ++i) {
      MidiScheduleEvent& e = events[i];
      // Offsets run from 0 to frames - 1 and start over, so in a 64-frame block eight events share
      // each frame. Events 0 and 1 strike and release the same key one frame apart.
      e.samplePosition = start + static_cast<std::int64_t>(i) % frames;
      e.status = i % 2 == 0 ? 0x90 : 0x80;
      e.data1 = static_cast<std::uint8_t>(36 + (b + static_cast<int>(i) / 2) % 60);
      e.data2 = i % 2 == 0 ? 100 : 0;
    }
    // Editor work happens on the plug-in UI thread, outside the counted block.
    if (b % 7 == 0) effectEdits->performEdit(0, 0.25 + 0.5 * static_cast<double>(b % 100) / 100.0);
    if (b % 11 == 0) instrumentEdits->performEdit(0, 0.5);
    if (b % 10000 == 5000) effect.flushControllerUpdatesOnUiThread();
    tCounting = true;
    // Happens at blocks 0, 5000, 10000 and 15000, giving tempos 90, 92, 94 and 96, so each call
    // brings a new value.
    if (b % 5000 == 0) {
      instrument.setTempo(90.0 + b % 7);
      effect.setTempo(90.0 + b % 7);
    }
    instrument.processEvents(MidiEventView{events.data(), static_cast<std::uint32_t>(events.size()), start});
    instrument.process(AudioBufferView(out, 2, frames));
    // Works in place on the buffer the instrument has just filled, so the order of the two calls
    // matters.
    effect.process(AudioBufferView(out, 2, frames));
    tCounting = false;
    start += frames;
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  EXPECT_EQ(instrument.diagnostics().info.midiEventsFed, 512u * kBlocks);
  // One call per block, the 192-frame ones included, although the plug-ins were prepared for 64.
  EXPECT_EQ(effect.diagnostics().info.processCalls, static_cast<std::uint64_t>(kBlocks));
  EXPECT_EQ(effect.diagnostics().info.processErrors, 0u);
  instrument.unload();
  effect.unload();
}

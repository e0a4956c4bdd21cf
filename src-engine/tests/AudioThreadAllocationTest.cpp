// The audio callback allocates and frees nothing: every operator new and delete
// made while a block renders is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "Audio/Instruments/SoundFontInstrumentProcessor.h"
#include "PlaybackFixture.h"
#include "ScheduledEvents.h"

namespace {
// The flag is per thread, so allocations made by another thread while a block renders are not
// charged to the callback. Only the thread that sets it ever touches the two counters, which is
// why they can be plain integers.
thread_local bool tCounting = false;
std::size_t gAllocations = 0;
std::size_t gFrees = 0;

void* allocate(std::size_t size) {
  if (tCounting) ++gAllocations;
  // malloc(0) may return null, which would read as out of memory and throw, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void release(void* p) noexcept {
  // Deleting null frees nothing and is not counted.
  if (p != nullptr && tCounting) ++gFrees;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The no-throw forms too (a stable sort takes its buffer with them), so that every
// form of delete frees what its own form of new took.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (tCounting) ++gAllocations;
  // Failure is reported as null here; going through allocate() would throw out of a noexcept
  // function and end the process.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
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

  // Sized for the largest block, the 8192 frames of block 500; the 64-frame blocks use the front
  // of the same storage.
  std::vector<float> l(8192), r(8192), il(8192, 0.1f), ir(8192, -0.1f);
  float* out[2] = {l.data(), r.data()};
  float* in[2] = {il.data(), ir.data()};
  // Counting is on only around process(), so commands and processors built by the test between
  // blocks do not count.
  auto run = [&](std::int32_t frames) {
    tCounting = true;
    e.client.process(AudioBufferView(in, 2, frames), AudioBufferView(out, 2, frames));
    tCounting = false;
  };
  run(64);  // applies the adds and attaches
  e.transport.pushCommand(TransportCommand::play(96000));
  e.transport.pushCommand(TransportCommand::setLoopRange(0, 48000, true));
  // Drops what the first block counted; only the blocks from here on must be free of allocations.
  gAllocations = gFrees = 0;
  for (int b = 0; b < 3000; ++b) {
    if (b == 100) e.transport.pushCommand(TransportCommand::seek(30000));
    if (b == 200) e.transport.pushCommand(TransportCommand::setTempo(90000));
    if (b == 300) {
      e.remove(ids[0]);  // retiring goes through the ring, not through delete
      e.attach(ids[1], new ConstantProcessor(0.2f));
    }
    if (b == 400) e.channel(ids[2])->gain.store(0.3f);
    // One block 128 times the usual length shows up any buffer that grows with the block size.
    run(b == 500 ? 8192 : 64);
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  // Runs after the checks and with counting off, so processors freed here do not count.
  e.drainRetired();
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
  std::int64_t frame = 64;
  for (int round = 0; round < 40; ++round) {
    // Steps of 7 give eight different keys from 36 to 95: round 0 plays 36, 43, 50 and on to 85.
    for (int k = 0; k < 8; ++k) events.add(frame, id, 0x90, static_cast<std::uint8_t>(36 + (round * 5 + k * 7) % 60), 100);
    // The sustain pedal goes down in even rounds and up in odd ones, so notes released in an even
    // round can ring into the next.
    events.add(frame + 640, id, 0xB0, 64, round % 2 == 0 ? 127 : 0);
    events.add(frame + 1280, id, 0xE0, 0, static_cast<std::uint8_t>(round * 3 % 128));
    events.add(frame + 1920, id, 0xB0, static_cast<std::uint8_t>(round % 3 == 0 ? 123 : 7), 90);
    for (int k = 0; k < 8; ++k) events.add(frame + 2560, id, 0x80, static_cast<std::uint8_t>(36 + (round * 5 + k * 7) % 60), 0);
    // A round is 3200 frames, 50 blocks of 64. The 40 rounds take 2000 blocks, so the 2100
    // rendered below reach the last note-off.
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
    // Reset runs while counting is still on, since it must not allocate either. Notes scheduled
    // after it still have to play.
    if (b == 1900) instrument->reset();
    tCounting = false;
    loudest = std::max(loudest, instrument->activeVoiceCount());
  }
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(gFrees, 0u);
  // More than the eight keys of one round must sound at once, so the voices of different rounds
  // have to overlap.
  EXPECT_GT(loudest, 8);
  // 40 rounds of 8 notes; the reset must not clear this count.
  EXPECT_EQ(instrument->noteOnsFed(), 320u);
}

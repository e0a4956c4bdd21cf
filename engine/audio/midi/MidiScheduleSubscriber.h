#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "MidiScheduleQueue.h"

namespace AUDIO_PROCESSING {

struct SharedMemoryPort;
class IdleIntake;

// The engine thread that takes MidiScheduleChunk samples from Velmor/MidiSchedule
// into the queue's chunk ring, polling every 8 ms. A chunk the ring cannot take
// stays held in the subscriber and is offered again at the next poll, so a
// schedule longer than the ring arrives whole; only samples the shared-memory
// buffer itself lost count as dropped. While no stream runs, each poll is a step
// of the idle intake: the chunks go straight into the queue, as many as there
// are, and the transport's queued commands are applied after them.
class MidiScheduleSubscriber {
 public:
  MidiScheduleSubscriber() = default;
  ~MidiScheduleSubscriber() { stop(); }
  MidiScheduleSubscriber(const MidiScheduleSubscriber&) = delete;
  MidiScheduleSubscriber& operator=(const MidiScheduleSubscriber&) = delete;

  // Control thread. True when the thread runs (or already ran). Without an intake
  // only a running stream takes the ring's chunks in.
  bool start(MidiScheduleQueue& queue, IdleIntake* intake = nullptr);
  // Returns when the thread has ended; never called on the thread itself.
  void stop();

  bool running() const { return running_.load(std::memory_order_acquire); }
  std::uint64_t receivedChunkCount() const { return received_.load(std::memory_order_relaxed); }
  std::uint64_t droppedChunkCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void run(MidiScheduleQueue* queue, IdleIntake* intake);
  void loop(MidiScheduleQueue& queue, IdleIntake* intake, SharedMemoryPort& port);

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace AUDIO_PROCESSING

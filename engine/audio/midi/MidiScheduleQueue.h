#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/SpscRing.h"
#include "audio/transport/TempoMap.h"
#include "audio/transport/Transport.h"
#include "MidiScheduleEvent.h"
#include "MidiScheduleLimits.h"

namespace AUDIO_PROCESSING {

// The intake's counters as other threads see them (one consistent copy).
struct MidiScheduleStats {
  std::uint32_t queuedEvents = 0;
  std::uint32_t dispatchedEvents = 0;
  std::uint32_t droppedEvents = 0;
  std::uint32_t droppedBlockBudget = 0;
  std::uint32_t skippedBeforeBlock = 0;
  std::uint32_t staleChunks = 0;
  std::uint32_t queueOverruns = 0;
  std::uint32_t masterOverruns = 0;
  std::uint32_t tempoMapRevision = 0;
  std::uint32_t routingRevision = 0;
  std::uint64_t generation = 0;
  std::uint32_t damagedChunks = 0;  // chunks whose counts or MIDI bytes are out of range
};

// The engine's MIDI schedule: chunks arrive through a 32-slot ring from the
// producers (the subscriber thread, the test-note command), and the audio thread
// turns them into each block's events. While no stream runs, IdleIntake takes the
// ring's chunks in instead, so the stores are the audio side's, whoever that is.
//
// Audio side: `pending` holds the events still to be played, sorted, with a head
// index instead of moving the rest up after every block; `master` holds every
// event of the current transport generation so that a seek or a loop wrap can
// play them again. New events are sorted as one run and merged in (through a
// scratch store of the same size), so a block costs what arrived and what it
// dispatches, not the size of the schedule. Both stores are kept in dispatch
// order; re-arming `pending` after a seek is one copy. The three stores are
// allocated once, at construction.
class MidiScheduleQueue final : public BlockEventSourceIface {
 public:
  MidiScheduleQueue();
  MidiScheduleQueue(const MidiScheduleQueue&) = delete;
  MidiScheduleQueue& operator=(const MidiScheduleQueue&) = delete;

  // Producers (serialised among themselves): false, with nothing copied, when the ring is full.
  bool pushChunk(const MidiScheduleChunk& chunk);

  // Audio thread, once per block. Takes no lock and allocates nothing.
  void collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot& tempoMap, BlockEvents& out) override;
  // Audio side while no stream runs (IdleIntake): what a block of no frames would do with the
  // ring, for the transport's generation; nothing is dispatched, re-armed or consumed.
  void takeChunksWhileIdle(std::uint64_t generation);

  // Any thread: the counters of the last block.
  MidiScheduleStats readStats() const;

  // The dispatch order: tick, then sample, then releases before other messages
  // before new notes, then sequence.
  static int sortClass(const MidiScheduleEvent& event);
  static bool dispatchesBefore(const MidiScheduleEvent& a, const MidiScheduleEvent& b);
  // A chunk that can only have come from a broken writer: more records than
  // fit, or MIDI channel and data bytes out of range.
  static bool isDamaged(const MidiScheduleChunk& chunk);

 private:
  // Events data[head, end) are live; data[head, sortedEnd) are in dispatch order.
  struct EventList {
    MidiScheduleEvent* data = nullptr;
    std::uint64_t head = 0;
    std::uint64_t end = 0;
    std::uint64_t sortedEnd = 0;
    std::uint64_t size() const { return end - head; }
    void clear() { head = end = sortedEnd = 0; }
  };

  void followGeneration(std::uint64_t generation);
  void drainChunks();
  void takeChunk(const MidiScheduleChunk& chunk);
  static void append(EventList& list, const MidiScheduleEvent& event);
  void sortList(EventList& list);
  void rearm();
  void dispatch(const TransportBlock& block, const TempoMapSnapshot& snapshot, BlockEvents& out);
  void publishStats();

  std::unique_ptr<MidiScheduleEvent[]> storage_;
  EventList pending_;
  EventList master_;
  MidiScheduleEvent* scratch_ = nullptr;

  std::uint32_t queuedEvents_ = 0;
  std::uint32_t dispatchedEvents_ = 0;
  std::uint32_t droppedEvents_ = 0;
  std::uint32_t droppedBlockBudget_ = 0;
  std::uint32_t skippedBeforeBlock_ = 0;
  std::uint32_t staleChunks_ = 0;
  std::uint32_t damagedChunks_ = 0;
  std::uint32_t queueOverruns_ = 0;
  std::uint32_t masterOverruns_ = 0;
  std::uint32_t tempoMapRevision_ = VELMOR::FORMATS::kExpectedTempoMapRevision;
  std::uint32_t routingRevision_ = VELMOR::FORMATS::kExpectedRoutingRevision;
  std::uint64_t generation_ = 0;
  bool needsSort_ = false;
  TempoMap tempoMap_;

  std::unique_ptr<MidiScheduleChunk[]> slots_;
  std::mutex producerMutex_;  // producers only; the audio thread never takes it
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  SeqLocked<MidiScheduleStats> stats_;
};

}  // namespace AUDIO_PROCESSING

#pragma once

#include <cstdint>
#include <mutex>

#include "audio/SpscRing.h"
#include "TempoMap.h"

namespace AUDIO_PROCESSING {

enum : std::uint8_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

// One entry of the transport's command ring.
struct TransportCommand {
  enum Type : std::uint8_t { Play = 0, Pause = 1, Stop = 2, Seek = 3, SetTempo = 4, SetLoopRange = 5 };

  std::uint8_t type = Stop;
  std::int64_t samplePosition = 0;
  std::uint32_t tempoMilliBpm = 120000;
  std::int64_t loopEndSample = 0;
  bool loopEnabled = false;
  std::uint32_t preRollSamples = 0;

  static TransportCommand play(std::uint32_t preRollSamples);
  static TransportCommand pause();
  static TransportCommand stop();
  static TransportCommand seek(std::int64_t samplePosition);
  static TransportCommand setLoopRange(std::int64_t startSample, std::int64_t endSample, bool enabled);
  static TransportCommand setTempo(std::uint32_t tempoMilliBpm);
};

// The published playhead. `samplePosition` is the count-in target while a count-in runs.
struct TransportState {
  std::uint8_t playbackState = kStopped;
  std::uint32_t sampleRate = 48000;
  std::int64_t samplePosition = 0;
  std::uint64_t generation = 0;
  std::uint32_t tempoMilliBpm = 120000;
};

// What beginBlock hands the audio callback for one block.
struct TransportBlock {
  std::uint8_t playbackState = kStopped;
  std::uint32_t sampleRate = 48000;
  std::int64_t position = 0;
  std::uint64_t generation = 0;
  std::uint32_t tempoMilliBpm = 120000;
  std::int64_t blockStart = 0;
  std::int32_t frames = 0;
  bool loopWrapped = false;
  std::int64_t loopWrapPosition = 0;
  bool seeked = false;
  bool prerolling = false;
  std::int64_t prerollTarget = 0;
};

// The engine's playhead. Playhead changes travel from the control thread through
// a 64-slot ring and are applied by the audio side at the start of a block (the
// audio thread, or IdleIntake while no stream runs); other threads read a
// sequence-locked copy. The master tempo map is changed under the mutex and
// reaches the audio thread as a sequence-locked snapshot.
class Transport {
 public:
  static constexpr std::size_t kRingSize = 64;

  Transport();

  void prepare(double sampleRate);
  bool pushCommand(const TransportCommand& command);
  bool ringFull() const { return ring_.full(); }
  // Room for `count` more commands right now (the audio thread only frees slots).
  bool hasRoomFor(std::size_t count) const;

  TransportBlock beginBlock(std::int32_t frames);
  void advance(std::int32_t frames);
  // Audio side, while no stream runs: the queued commands take effect in order, as at the start of
  // a block; what a block hands on once (a seek, a loop wrap) waits for the first real block.
  // Answers the generation they leave.
  std::uint64_t applyQueuedCommands();

  TransportState readState() const;
  TempoMapSnapshot readTempoMapSnapshot() const;
  void readTempoMapSnapshot(TempoMapSnapshot& out) const;

  void resetTempoMap(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, std::uint32_t tempoMilliBpm);
  bool loadTempoMap(std::uint32_t sampleRate, std::uint32_t ticksPerQuarter, const std::uint64_t* ticks,
                    const std::uint32_t* tempos, std::uint32_t count);
  void resetTempo(std::uint32_t tempoMilliBpm);
  void setTempoScale(double scale);
  std::uint64_t sampleToTick(std::int64_t samplePosition);
  std::int64_t tickToSample(std::uint64_t tick);
  std::uint32_t tempoMapRevision();
  // A copy of the master map, to try a change on before making it.
  TempoMap copyTempoMap();

 private:
  void apply(const TransportCommand& command);
  void publishState();
  void publishTempoMapLocked();

  SpscRing<TransportCommand, kRingSize> ring_;

  // Playhead: owned by the audio side (prepare runs while no block runs).
  std::uint8_t playbackState_ = kStopped;
  std::uint32_t sampleRate_ = 48000;
  std::int64_t position_ = 0;
  std::uint64_t generation_ = 0;
  std::uint32_t tempoMilliBpm_ = 120000;
  bool loopEnabled_ = false;
  std::int64_t loopStartSample_ = 0;
  std::int64_t loopEndSample_ = 0;
  bool prerolling_ = false;
  std::int64_t prerollTarget_ = 0;
  bool loopWrapped_ = false;
  std::int64_t loopWrapPosition_ = 0;
  bool seeked_ = false;

  std::mutex mutex_;
  TempoMap tempoMap_;
  SeqLocked<TransportState> publishedState_;
  SeqLocked<TempoMapSnapshot> publishedTempoMap_;
};

}  // namespace AUDIO_PROCESSING

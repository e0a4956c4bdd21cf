#pragma once

// One playable region of an SFZ instrument, with every opcode value the player uses
// already parsed, ranged and inherited from <global>, <master> and <group>.

#include <cstdint>
#include <string>
#include <vector>

namespace VELMOR::SFZ {

enum class LoopMode : std::uint8_t { Unset, NoLoop, OneShot, Continuous, Sustain };
enum class Trigger : std::uint8_t { Attack, Release, First, Legato };

// The region plays only while controller `number` is within lo..hi.
struct CcRange {
  std::uint8_t number = 0;
  std::uint8_t lo = 0;
  std::uint8_t hi = 127;
};

// Amplifier envelope; times in seconds, levels 0..1.
struct AmpEnvelope {
  double delay = 0.0;
  double start = 0.0;
  double attack = 0.0;
  double hold = 0.0;
  double decay = 0.0;
  double sustain = 1.0;
  double release = 0.0;
};

struct Region {
  std::string sample;  // resolved path of the sample file
  int sampleIndex = -1;
  int line = 0;  // where the region's header stands, for messages

  int loKey = 0;
  int hiKey = 127;
  int loVel = 0;
  int hiVel = 127;
  std::vector<CcRange> ccRanges;
  Trigger trigger = Trigger::Attack;

  // Round robins: the region plays on every seqLength-th note that reaches it, at
  // seqPosition (1-based); and only when the note's random value is in loRand..hiRand.
  int seqLength = 1;
  int seqPosition = 1;
  double loRand = 0.0;
  double hiRand = 1.0;

  int swLast = -1;  // plays only when this keyswitch is the last one pressed
  int swLoKey = -1;
  int swHiKey = -1;
  int swDefault = -1;

  int keyCenter = 60;
  int transpose = 0;
  double tuneCents = 0.0;
  double pitchKeytrack = 100.0;  // cents per key
  int bendUp = 200;
  int bendDown = -200;

  double volumeDb = 0.0;
  double pan = 0.0;            // -100..100
  double ampVeltrack = 100.0;  // percent
  AmpEnvelope ampeg;

  std::int64_t offset = 0;
  std::int64_t end = -1;  // last frame played; -1 = the sample's last frame
  LoopMode loopMode = LoopMode::Unset;
  std::int64_t loopStart = -1;  // -1 = from the sample file, else 0
  std::int64_t loopEnd = -1;    // inclusive; -1 = from the sample file, else the end

  std::int64_t group = 0;  // exclusive class: starting this region stops off_by == group voices
  std::int64_t offBy = 0;
};

}  // namespace VELMOR::SFZ

#pragma once

#include <atomic>
#include <cstdint>

#include "audio/instruments/soundfont/SoundFontBank.h"
#include "audio/instruments/soundfont/SoundFontLimits.h"

namespace AUDIO_PROCESSING {

// A volume or modulation envelope in flight.
struct VoiceEnvelope {
  enum Segment : std::int32_t { None = 0, Delay, Attack, Hold, Decay, Sustain, Release, Done };

  std::int32_t segment = None;
  bool exponential = false;
  bool amp = false;
  std::int32_t velocity = 0;
  float level = 0.0f;
  float slope = 0.0f;
  std::int32_t samplesLeft = 0;
  SoundFontEnvelope params;
  // slope to the power of a block length, kept for the next block of the same length
  float powerSlope = 0.0f, power = 1.0f;
  std::int32_t powerFrames = 0;

  void setup(const SoundFontEnvelope& region, std::int32_t key, std::int32_t midiVelocity, bool isAmp, double rate);
  // Moves on from the current segment; a segment that lasts no samples falls through to the next.
  void transition(double rate);
  void advance(std::int32_t frames, double rate);
  bool beforeRelease() const { return segment < Release; }
};

// The resonant two-pole low-pass of a voice.
struct VoiceLowpass {
  double qInv = 1.0, a0 = 0.0, a1 = 0.0, b1 = 0.0, b2 = 0.0, z1 = 0.0, z2 = 0.0;
  bool active = false;
  double coefficientsFc = -1.0, coefficientsQInv = 0.0;  // what a0..b2 were computed for

  // Recomputes a0..b2 for cutoff fc (a fraction of the output rate) unless they are for it already.
  void setCoefficients(double fc);
  // The samples go through filterVoiceGroup, several voices at a time.
};

// A triangle LFO between -1 and 1 that starts at 0, rising, after its delay.
struct VoiceLfo {
  std::int32_t samplesUntilStart = 0;
  float level = 0.0f;
  float delta = 0.0f;

  void setup(float delaySeconds, std::int32_t frequencyCents, double rate);
  void advance(std::int32_t frames);
};

// One entry of the synthesizer's fixed voice table. `playingPreset` is -1 while the
// voice is free; the audio thread writes it atomically so that the control thread
// can count playing voices without a lock.
struct SoundFontVoice {
  std::int32_t playingPreset = -1;
  std::int32_t playingKey = 0;
  std::int32_t playingChannel = 0;
  bool sustained = false;
  const SoundFontRegion* region = nullptr;
  double pitchInputTimecents = 0.0;
  double pitchOutputFactor = 0.0;
  // Read position in the bank's samples, fixed point: the sample index in the high 32 bits,
  // the fraction in the low 32. Integer steps add up exactly however long a note is held.
  std::uint64_t phase = 0;
  std::uint64_t pitchStep = 0;  // phase step of the pitch without modulation, from setPitch
  float noteGainDb = 0.0f;
  // Of the note-on: the region's initial attenuation and the velocity's, in centibels; the
  // channel's controllers add theirs (see SoundFontSynth::updateNoteGain).
  float attenuationCb = 0.0f;
  float panLeft = 0.0f, panRight = 0.0f;
  std::uint32_t playIndex = 0;
  std::int64_t loopStart = 0, loopEnd = 0;  // equal: no loop
  VoiceEnvelope ampEnv, modEnv;
  VoiceLowpass lowpass;
  VoiceLfo modLfo, vibLfo;
  // Of the block in progress (beginBlock to endBlock).
  std::uint64_t blockStep = 0;
  // The gains of the block's first frame and their change per frame.
  float blockGainLeft = 0.0f, blockGainRight = 0.0f;
  float blockStepLeft = 0.0f, blockStepRight = 0.0f;
  // The gains reached at the end of the last block, where the next block starts.
  float endGainLeft = 0.0f, endGainRight = 0.0f;
  float gainOfDb = 0.0f, gainDb = -1000.0f;  // dbToGain(gainDb), kept while noteGainDb stays

  bool isFree() const { return playingPreset < 0; }
  bool isPlaying() const {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(playingPreset)).load(std::memory_order_relaxed) >= 0;
  }
  void setPlayingPreset(std::int32_t preset) {
    std::atomic_ref<std::int32_t>(playingPreset).store(preset, std::memory_order_relaxed);
  }

  // Pitch terms for a shift in semitones (bend and tuning).
  void setPitch(double shift, double rate);
  void setPan(float pan);
  // The gains a new note starts from: its envelope's first level, without a ramp up to it.
  void startGains();
  // Note-off: both envelopes release; a loop-while-held region plays on to its end.
  void end(double rate);
  // Both envelopes release at once, over the minimum release time.
  void quickEnd(double rate);
  void setPosition(std::int64_t sample) { phase = static_cast<std::uint64_t>(sample) << 32; }

  // A block of at most kControlBlockFrames frames goes in three steps, so that the synthesizer
  // can run the low-pass of several voices side by side between the second and the third:
  // beginBlock evaluates the modulation, advances envelopes and LFOs and sets the gains to
  // ramp from the last block's end to the envelope's level at this block's end;
  // readBlock writes the interpolated samples to out[0], out[stride], ... and returns how many
  // frames the sample lasted (the frames after those are zero); endBlock frees the voice when
  // its sample or its volume envelope ended, and returns false then.
  void beginBlock(std::int32_t frames, double rate);
  std::int32_t readBlock(const float* samples, float* out, std::int32_t stride, std::int32_t frames);
  bool endBlock();
};

// The samples of a group of voices during one block.
struct VoiceGroupBlock {
  static constexpr std::int32_t kLanes = SoundFontLimits::kFilterLanes;
  static constexpr std::int32_t kFrames = SoundFontLimits::kControlBlockFrames;
  // As read, frame by frame: read[f][k] is frame f of the group's voice k.
  alignas(16) float read[kFrames][kLanes];
  // Filtered, voice by voice: what is mixed.
  alignas(16) float out[kLanes][kFrames];
};

// Runs the low-pass filters of a group's voices (voices[k] is lane k) from `read` into `out`;
// a voice whose filter is not active is copied unchanged. One filter is a chain of dependent
// multiply-adds; the lanes' chains run interleaved, so that they overlap.
void filterVoiceGroup(SoundFontVoice* const* voices, std::int32_t count, VoiceGroupBlock& block, std::int32_t frames);

// Adds `frames` samples of a voice's block, times the block's left and right gains, which
// move from the block's first gains by their step per frame.
void mixVoiceBlock(const SoundFontVoice& voice, const float* block, float* left, float* right, std::int32_t frames);

float dbToGain(float db);
float gainToDb(float gain);

}  // namespace AUDIO_PROCESSING

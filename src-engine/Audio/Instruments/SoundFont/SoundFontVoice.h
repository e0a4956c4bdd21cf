#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Instruments/SoundFont/SoundFontBank.h"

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

  void setCoefficients(double fc);
  double process(double x) {
    const double out = x * a0 + z1;
    z1 = x * a1 + z2 - b1 * out;
    z2 = x * a0 - b2 * out;
    return out;
  }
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
  double position = 0.0;
  float noteGainDb = 0.0f;
  float panLeft = 0.0f, panRight = 0.0f;
  std::uint32_t playIndex = 0;
  std::int64_t loopStart = 0, loopEnd = 0;  // equal: no loop
  VoiceEnvelope ampEnv, modEnv;
  VoiceLowpass lowpass;
  VoiceLfo modLfo, vibLfo;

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
  // Note-off: both envelopes release; a loop-while-held region plays on to its end.
  void end(double rate);
  // Both envelopes release at once, over the minimum release time.
  void quickEnd(double rate);
  // Adds up to `frames` frames to left and right; false when the voice became free.
  bool render(const float* samples, float* left, float* right, std::int32_t frames, double rate);
};

float dbToGain(float db);
float gainToDb(float gain);

}  // namespace AUDIO_PROCESSING

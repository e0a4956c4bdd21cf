/*
 * Plays one sampled note by stepping through a region's samples at a pitch-dependent rate,
 * filtering them and mixing them into left and right. Rendering works in short control blocks:
 * each takes filter, pitch and gain from the current envelope and LFO levels, advances those
 * modulators, then runs the samples. Envelopes are state machines counted in samples, and note-off
 * steps them on from Sustain. Pitch, pan, envelopes and loop bounds must be set before rendering,
 * for the same output rate.
 */
#include "Audio/Instruments/SoundFont/SoundFontVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Audio/Instruments/SoundFont/SoundFontGenerators.h"
#include "Audio/Instruments/SoundFont/SoundFontLimits.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSustainSamples = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kDoneSamples = (1 << 27) - 1;

// Seconds as whole samples; long key-scaled times saturate instead of overflowing.
std::int32_t toSamples(double samples) {
  // The negated test also sends NaN to 0.
  if (!(samples > 0.0)) return 0;
  if (samples >= static_cast<double>(kSustainSamples)) return kSustainSamples;
  return static_cast<std::int32_t>(samples);
}

// A release of zero or less becomes the minimum, which quickEnd relies on.
double releaseSeconds(float release) { return release <= 0.0f ? SoundFontLimits::kMinimumRelease : release; }

// Filter cutoff in absolute cents as a fraction of the output rate; 1.0 means open.
double cutoffFraction(double cents, double rate) {
  // 0 cents is 8.176 Hz, so 6900 cents gives about 440 Hz, a fraction of about 0.0092 at 48000.
  return cents <= 13500.0 ? 8.176 * std::exp2(cents / 1200.0) / rate : 1.0;
}

}  // namespace

float dbToGain(float db) { return db > -100.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }
float gainToDb(float gain) { return gain <= 0.00001f ? -100.0f : 20.0f * std::log10(gain); }

void VoiceEnvelope::setup(const SoundFontEnvelope& region, std::int32_t key, std::int32_t midiVelocity, bool isAmp,
                          double rate) {
  params = region;
  velocity = midiVelocity;
  amp = isAmp;
  // With key scaling, hold arrives in timecents and becomes seconds here; without it, the value is
  // used as seconds already. A scale of 100 halves the time per octave above key 60, since key 72
  // subtracts 1200 timecents.
  if (params.keynumToHold != 0.0f) {
    const double t = (60 - key) * static_cast<double>(params.keynumToHold) + params.hold;
    params.hold = t < -10000.0 ? 0.0f : static_cast<float>(std::exp2(t / 1200.0));
  }
  if (params.keynumToDecay != 0.0f) {
    const double t = (60 - key) * static_cast<double>(params.keynumToDecay) + params.decay;
    params.decay = t < -10000.0 ? 0.0f : static_cast<float>(std::exp2(t / 1200.0));
  }
  segment = None;
  transition(rate);
}

// On entry, segment names the part just finished, and each case tries to enter the one after it.
void VoiceEnvelope::transition(double rate) {
  switch (segment) {
    case None:
      samplesLeft = toSamples(params.delay * rate);
      if (samplesLeft > 0) {
        segment = Delay;
        level = 0.0f;
        slope = 0.0f;
        exponential = false;
        return;
      }
      [[fallthrough]];
    case Delay:
      // The modulation attack shortens with velocity: 127 gives 18/144, an eighth of the set time,
      // and 1 gives all of it.
      samplesLeft = amp ? toSamples(params.attack * rate)
                        : toSamples(params.attack * (145.0 - velocity) / 144.0 * rate);
      if (samplesLeft > 0) {
        segment = Attack;
        level = 0.0f;
        slope = 1.0f / static_cast<float>(samplesLeft);
        exponential = false;
        return;
      }
      [[fallthrough]];
    case Attack:
      samplesLeft = toSamples(params.hold * rate);
      if (samplesLeft > 0) {
        segment = Hold;
        level = 1.0f;
        slope = 0.0f;
        exponential = false;
        return;
      }
      [[fallthrough]];
    case Hold: {
      const std::int32_t decaySamples = toSamples(params.decay * rate);
      samplesLeft = decaySamples;
      if (samplesLeft > 0) {
        segment = Decay;
        level = 1.0f;
        if (amp) {
          // The level is multiplied by slope per sample and would reach e^-kExponentialDepth after
          // the full decay time. The logarithm below finds how many samples it takes to reach
          // sustain instead; a sustain of 0 has no logarithm and keeps the full time.
          const double rateOfFall = -SoundFontLimits::kExponentialDepth / decaySamples;
          slope = static_cast<float>(std::exp(rateOfFall));
          exponential = true;
          if (params.sustain > 0.0f) samplesLeft = toSamples(std::log(params.sustain) / rateOfFall);
        } else {
          slope = -1.0f / static_cast<float>(samplesLeft);
          exponential = false;
          // The slope covers 1 to 0 in the full decay, so stopping at sustain takes only part of
          // it: 1 s at 48000 with sustain 0.25 lasts 36000 samples.
          samplesLeft = toSamples(params.decay * (1.0 - params.sustain) * rate);
        }
        return;
      }
      [[fallthrough]];
    }
    case Decay:
      segment = Sustain;
      level = params.sustain;
      slope = 0.0f;
      exponential = false;
      samplesLeft = kSustainSamples;
      return;
    case Sustain:
      // Level is left alone, so the release fades from wherever the envelope stood. At least one
      // sample keeps the divisions below defined.
      segment = Release;
      samplesLeft = std::max(1, toSamples(releaseSeconds(params.release) * rate));
      if (amp) {
        slope = static_cast<float>(std::exp(-SoundFontLimits::kExponentialDepth / samplesLeft));
        exponential = true;
      } else {
        slope = -level / static_cast<float>(samplesLeft);
        exponential = false;
      }
      return;
    default:
      segment = Done;
      level = 0.0f;
      slope = 0.0f;
      exponential = false;
      samplesLeft = kDoneSamples;
      return;
  }
}

// Takes one closed-form step for the whole block. Segments change only at block ends, and frames
// beyond a segment's end are not carried into the next.
void VoiceEnvelope::advance(std::int32_t frames, double rate) {
  if (slope != 0.0f) {
    level = exponential ? level * std::pow(slope, static_cast<float>(frames)) : level + slope * static_cast<float>(frames);
  }
  samplesLeft -= frames;
  if (samplesLeft <= 0) transition(rate);
}

// fc is a fraction of the sample rate and must stay below 0.5, where the tangent has its pole. z1
// and z2 are kept, so a moving cutoff does not restart the filter.
void VoiceLowpass::setCoefficients(double fc) {
  const double k = std::tan(kPi * fc);
  const double norm = 1.0 / (1.0 + k * qInv + k * k);
  a0 = k * k * norm;
  a1 = 2.0 * a0;
  b1 = 2.0 * (k * k - 1.0) * norm;
  b2 = (1.0 - k * qInv + k * k) * norm;
}

void VoiceLfo::setup(float delaySeconds, std::int32_t frequencyCents, double rate) {
  samplesUntilStart = toSamples(delaySeconds * rate);
  // A triangle cycle travels 4 units, from 0 to 1 to -1 and back to 0, hence the factor 4.
  delta = static_cast<float>(4.0 * 8.176 * std::exp2(frequencyCents / 1200.0) / rate);
  level = 0.0f;
}

void VoiceLfo::advance(std::int32_t frames) {
  if (samplesUntilStart > frames) {
    samplesUntilStart -= frames;
    return;
  }
  level += delta * static_cast<float>(frames);
  if (level > 1.0f) {
    // Reflects the overshoot: 1.1 becomes 0.9 on the way down.
    delta = -delta;
    level = 2.0f - level;
  } else if (level < -1.0f) {
    delta = -delta;
    level = -2.0f - level;
  }
}

void SoundFontVoice::setPitch(double shift, double rate) {
  const SoundFontRegion& r = *region;
  const double center = r.pitchKeyCenter;
  const double note = playingKey + r.transpose + r.tune / 100.0;
  // Key tracking scales the distance from the centre key in percent; shift is added afterwards, so
  // bends are not scaled. Key 72 on centre 60 at 100 percent, untuned, gives 7200 timecents, and
  // with equal rates render then steps 2 samples per frame.
  double adjusted = center + (note - center) * r.pitchKeyTrack / 100.0;
  if (shift != 0.0) adjusted += shift;
  pitchInputTimecents = adjusted * 100.0;
  pitchOutputFactor = r.sampleRate / (std::exp2(center * 100.0 / 1200.0) * rate);
}

void SoundFontVoice::setPan(float p) {
  if (p <= -0.5f) {
    panLeft = 1.0f;
    panRight = 0.0f;
  } else if (p >= 0.5f) {
    panLeft = 0.0f;
    panRight = 1.0f;
  } else {
    // Equal power: the squares sum to 1, so the centre gives about 0.707 on each side.
    panLeft = std::sqrt(0.5f - p);
    panRight = std::sqrt(0.5f + p);
  }
}

void SoundFontVoice::end(double rate) {
  // Posing as Sustain makes transition enter Release from whatever segment was running.
  ampEnv.segment = VoiceEnvelope::Sustain;
  ampEnv.transition(rate);
  modEnv.segment = VoiceEnvelope::Sustain;
  modEnv.transition(rate);
  if (region->loopMode == 2) loopEnd = loopStart;
}

void SoundFontVoice::quickEnd(double rate) {
  ampEnv.params.release = 0.0f;
  modEnv.params.release = 0.0f;
  ampEnv.segment = VoiceEnvelope::Sustain;
  ampEnv.transition(rate);
  modEnv.segment = VoiceEnvelope::Sustain;
  modEnv.transition(rate);
}

bool SoundFontVoice::render(const float* samples, float* left, float* right, std::int32_t frames, double rate) {
  const SoundFontRegion& r = *region;
  const bool modEnvOn = r.modEnvToPitch != 0 || r.modEnvToFilterFc != 0;
  const bool modLfoOn = modLfo.delta != 0.0f && (r.modLfoToPitch != 0 || r.modLfoToFilterFc != 0 || r.modLfoToVolume != 0);
  const bool vibLfoOn = vibLfo.delta != 0.0f && r.vibLfoToPitch != 0;
  const bool dynamicFilter = r.modLfoToFilterFc != 0 || r.modEnvToFilterFc != 0;
  const bool dynamicPitch = r.modLfoToPitch != 0 || r.modEnvToPitch != 0 || r.vibLfoToPitch != 0;
  const bool dynamicGain = r.modLfoToVolume != 0;
  auto stepFor = [&](double timecents) {
    const double step = std::exp2(timecents / 1200.0) * pitchOutputFactor;
    // A non-finite step would corrupt the position; 0 holds it in place.
    return std::isfinite(step) ? step : 0.0;
  };
  double step = dynamicPitch ? 0.0 : stepFor(pitchInputTimecents);
  float noteGain = dynamicGain ? 0.0f : dbToGain(noteGainDb);
  const double end = static_cast<double>(r.end);
  const bool loops = loopStart < loopEnd;
  // loopEnd is the last sample inside the loop: bounds 100 and 199 give a length of 100 and a
  // limit of 200, so position 200.5 wraps to 100.5.
  const double loopLimit = static_cast<double>(loopEnd) + 1.0;
  const double loopLength = static_cast<double>(loopEnd - loopStart) + 1.0;
  VoiceLowpass filter = lowpass;
  double pos = position;
  bool free = false;

  for (std::int32_t done = 0; done < frames;) {
    const std::int32_t n = std::min(SoundFontLimits::kControlBlockFrames, frames - done);
    if (dynamicFilter) {
      const double cents = r.initialFilterFc + modLfo.level * r.modLfoToFilterFc + modEnv.level * r.modEnvToFilterFc;
      const double fc = cutoffFraction(cents, rate);
      filter.active = fc < 0.499;
      if (filter.active) filter.setCoefficients(fc);
    }
    if (dynamicPitch) {
      step = stepFor(pitchInputTimecents + modLfo.level * r.modLfoToPitch + vibLfo.level * r.vibLfoToPitch +
                     modEnv.level * r.modEnvToPitch);
    }
    if (dynamicGain) noteGain = dbToGain(noteGainDb + modLfo.level * static_cast<float>(r.modLfoToVolume) * 0.1f);
    // Gain uses the level before the envelope advances, so an attack's first block is silent.
    const float gain = noteGain * ampEnv.level;
    const float gainLeft = gain * panLeft;
    const float gainRight = gain * panRight;
    ampEnv.advance(n, rate);
    if (modEnvOn) modEnv.advance(n, rate);
    if (modLfoOn) modLfo.advance(n);
    if (vibLfoOn) vibLfo.advance(n);

    float* outLeft = left + done;
    float* outRight = right + done;
    // pos < end <= sample count, and a loop never reaches past loopEnd <= sample count:
    // both reads stay inside the samples and their guard sample.
    for (std::int32_t f = 0; f < n && pos < end; ++f) {
      const auto i = static_cast<std::int64_t>(pos);
      // The loop's last sample blends into its first, which closes the seam.
      const std::int64_t next = loops && i >= loopEnd ? loopStart : i + 1;
      const double alpha = pos - static_cast<double>(i);
      double x = samples[i] * (1.0 - alpha) + samples[next] * alpha;
      if (filter.active) x = filter.process(x);
      outLeft[f] += static_cast<float>(x) * gainLeft;
      outRight[f] += static_cast<float>(x) * gainRight;
      pos += step;
      if (loops && pos >= loopLimit) pos = static_cast<double>(loopStart) + std::fmod(pos - loopLimit, loopLength);
    }
    done += n;
    if (pos >= end || ampEnv.segment == VoiceEnvelope::Done) {
      free = true;
      break;
    }
  }
  position = pos;
  if (filter.active || dynamicFilter) lowpass = filter;
  if (free) setPlayingPreset(-1);
  return !free;
}

}  // namespace AUDIO_PROCESSING

#include "audio/instruments/soundfont/SoundFontVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/instruments/soundfont/SoundFontGenerators.h"
#include "audio/instruments/soundfont/SoundFontLimits.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSustainSamples = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kDoneSamples = (1 << 27) - 1;

// Seconds as whole samples; long key-scaled times saturate instead of overflowing.
std::int32_t toSamples(double samples) {
  if (!(samples > 0.0)) return 0;
  if (samples >= static_cast<double>(kSustainSamples)) return kSustainSamples;
  return static_cast<std::int32_t>(samples);
}

double releaseSeconds(float release) { return release <= 0.0f ? SoundFontLimits::kMinimumRelease : release; }

// One sample in the fixed-point read position.
constexpr std::uint64_t kPhaseOne = std::uint64_t{1} << 32;

// The phase step for a step in samples. A step that is not finite does not move; one of
// 2^31 samples or more (past any bank's end) is held at 2^31, so that position plus step
// never wraps around.
std::uint64_t phaseStep(double step) {
  if (!(step > 0.0) || !std::isfinite(step)) return 0;
  constexpr double kLargest = 2147483648.0;
  return step >= kLargest ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(step * 4294967296.0 + 0.5);
}

// Frames that read below `limit` (> p) from position p on, stepping by `step`; at most `most`.
std::int32_t framesBefore(std::uint64_t p, std::uint64_t step, std::uint64_t limit, std::int32_t most) {
  const std::uint64_t room = limit - p;
  if (step == 0) return most;
  // most <= 64, so the product cannot overflow below 2^56.
  if (step < (std::uint64_t{1} << 56) && static_cast<std::uint64_t>(most) * step < room) return most;
  const std::uint64_t n = (room - 1) / step + 1;
  return n < static_cast<std::uint64_t>(most) ? static_cast<std::int32_t>(n) : most;
}

// The 4-point cubic Hermite (Catmull-Rom) interpolation's weights of the points before, at,
// after and two after the read position, for kFractionSteps fractions: a frame costs four
// multiply-adds and one table row.
constexpr int kFractionBits = 10;
constexpr int kFractionSteps = 1 << kFractionBits;
struct alignas(16) CubicWeights {
  float w[4];
};
struct CubicTable {
  CubicWeights rows[kFractionSteps];
  constexpr CubicTable() : rows{} {
    for (int k = 0; k < kFractionSteps; ++k) {
      const double t = static_cast<double>(k) / kFractionSteps;
      const double t2 = t * t, t3 = t2 * t;
      rows[k].w[0] = static_cast<float>(-0.5 * t3 + t2 - 0.5 * t);
      rows[k].w[1] = static_cast<float>(1.5 * t3 - 2.5 * t2 + 1.0);
      rows[k].w[2] = static_cast<float>(-1.5 * t3 + 2.0 * t2 + 0.5 * t);
      rows[k].w[3] = static_cast<float>(0.5 * t3 - 0.5 * t2);
    }
  }
};
constexpr CubicTable kCubic;

inline const float* weightsOf(std::uint64_t phase) {
  return kCubic.rows[static_cast<std::uint32_t>(phase) >> (32 - kFractionBits)].w;
}

inline float cubic(float xm1, float x0, float x1, float x2, const float* w) {
  return w[0] * xm1 + w[1] * x0 + w[2] * x1 + w[3] * x2;
}

// The 4-point interpolation of `count` frames from position p on; the caller has checked
// that every index and the two after it lie inside the samples (with the guard samples).
// The sample before index 0 is taken as index 0 itself. Returns the position after them.
inline std::uint64_t interpolate(const float* __restrict samples, std::uint64_t p, std::uint64_t step,
                                 float* __restrict out, std::int32_t stride, std::int32_t count) {
  float* const end = out + static_cast<std::ptrdiff_t>(count) * stride;
  while (out != end && (p >> 32) == 0) {
    *out = cubic(samples[0], samples[0], samples[1], samples[2], weightsOf(p));
    out += stride;
    p += step;
  }
  for (; out != end; out += stride) {
    const float* x = samples + (p >> 32) - 1;
    const float* w = weightsOf(p);
    *out = w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3];
    p += step;
  }
  return p;
}

// Filter cutoff in absolute cents as a fraction of the output rate; 1.0 means open.
double cutoffFraction(double cents, double rate) {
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
      samplesLeft =
          amp ? toSamples(params.attack * rate) : toSamples(params.attack * (145.0 - velocity) / 144.0 * rate);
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
          const double rateOfFall = -SoundFontLimits::kExponentialDepth / decaySamples;
          slope = static_cast<float>(std::exp(rateOfFall));
          exponential = true;
          if (params.sustain > 0.0f) samplesLeft = toSamples(std::log(params.sustain) / rateOfFall);
        } else {
          slope = -1.0f / static_cast<float>(samplesLeft);
          exponential = false;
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
    case Sustain: {
      // The release falls at the rate of its full length, 100 dB (volume) or 100 % (modulation)
      // over the release time, from wherever the level is now, and ends at -100 dB or 0.
      segment = Release;
      const double full = std::max(1.0, releaseSeconds(params.release) * rate);
      if (amp) {
        const double rest = level > 0.00001f ? 1.0 + std::log(level) / SoundFontLimits::kExponentialDepth : 0.0;
        samplesLeft = std::max(1, toSamples(full * rest));
        slope = static_cast<float>(std::exp(-SoundFontLimits::kExponentialDepth / full));
        exponential = true;
      } else {
        samplesLeft = std::max(1, toSamples(full * std::clamp(level, 0.0f, 1.0f)));
        slope = static_cast<float>(-1.0 / full);
        exponential = false;
      }
      return;
    }
    default:
      segment = Done;
      level = 0.0f;
      slope = 0.0f;
      exponential = false;
      samplesLeft = kDoneSamples;
      return;
  }
}

void VoiceEnvelope::advance(std::int32_t frames, double rate) {
  if (slope != 0.0f && exponential) {
    if (slope != powerSlope || frames != powerFrames) {
      power = std::pow(slope, static_cast<float>(frames));
      powerSlope = slope;
      powerFrames = frames;
    }
    level *= power;
  } else if (slope != 0.0f) {
    level += slope * static_cast<float>(frames);
  }
  samplesLeft -= frames;
  if (samplesLeft <= 0) transition(rate);
}

void VoiceLowpass::setCoefficients(double fc) {
  if (fc == coefficientsFc && qInv == coefficientsQInv) return;  // a steady cutoff: nothing to recompute
  coefficientsFc = fc;
  coefficientsQInv = qInv;
  const double k = std::tan(kPi * fc);
  const double norm = 1.0 / (1.0 + k * qInv + k * k);
  a0 = k * k * norm;
  a1 = 2.0 * a0;
  b1 = 2.0 * (k * k - 1.0) * norm;
  b2 = (1.0 - k * qInv + k * k) * norm;
}

void VoiceLfo::setup(float delaySeconds, std::int32_t frequencyCents, double rate) {
  samplesUntilStart = toSamples(delaySeconds * rate);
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
  double adjusted = center + (note - center) * r.pitchKeyTrack / 100.0;
  if (shift != 0.0) adjusted += shift;
  pitchInputTimecents = adjusted * 100.0;
  pitchOutputFactor = r.sampleRate / (std::exp2(center * 100.0 / 1200.0) * rate);
  pitchStep = phaseStep(std::exp2(pitchInputTimecents / 1200.0) * pitchOutputFactor);
}

void SoundFontVoice::setPan(float p) {
  if (p <= -0.5f) {
    panLeft = 1.0f;
    panRight = 0.0f;
  } else if (p >= 0.5f) {
    panLeft = 0.0f;
    panRight = 1.0f;
  } else {
    panLeft = std::sqrt(0.5f - p);
    panRight = std::sqrt(0.5f + p);
  }
}

void SoundFontVoice::startGains() {
  const float gain = dbToGain(noteGainDb) * ampEnv.level;
  endGainLeft = gain * panLeft;
  endGainRight = gain * panRight;
}

void SoundFontVoice::end(double rate) {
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

void SoundFontVoice::beginBlock(std::int32_t frames, double rate) {
  const SoundFontRegion& r = *region;
  const bool modEnvOn = r.modEnvToPitch != 0 || r.modEnvToFilterFc != 0;
  const bool modLfoOn =
      modLfo.delta != 0.0f && (r.modLfoToPitch != 0 || r.modLfoToFilterFc != 0 || r.modLfoToVolume != 0);
  const bool vibLfoOn = vibLfo.delta != 0.0f && r.vibLfoToPitch != 0;
  const bool dynamicFilter = r.modLfoToFilterFc != 0 || r.modEnvToFilterFc != 0;
  const bool dynamicPitch = r.modLfoToPitch != 0 || r.modEnvToPitch != 0 || r.vibLfoToPitch != 0;
  const bool dynamicGain = r.modLfoToVolume != 0;
  if (dynamicFilter) {
    const double cents = r.initialFilterFc + modLfo.level * r.modLfoToFilterFc + modEnv.level * r.modEnvToFilterFc;
    const double fc = cutoffFraction(cents, rate);
    lowpass.active = fc < 0.499;
    if (lowpass.active) lowpass.setCoefficients(fc);
  }
  if (dynamicPitch) {
    const double timecents = pitchInputTimecents + modLfo.level * r.modLfoToPitch + vibLfo.level * r.vibLfoToPitch +
                             modEnv.level * r.modEnvToPitch;
    blockStep = phaseStep(std::exp2(timecents / 1200.0) * pitchOutputFactor);
  } else {
    blockStep = pitchStep;
  }
  float noteGain = 0.0f;
  if (dynamicGain) {
    noteGain = dbToGain(noteGainDb + modLfo.level * static_cast<float>(r.modLfoToVolume) * 0.1f);
  } else {
    if (noteGainDb != gainDb) {
      gainDb = noteGainDb;
      gainOfDb = dbToGain(noteGainDb);
    }
    noteGain = gainOfDb;
  }
  ampEnv.advance(frames, rate);
  // The gain moves in a straight line across the block, from where the last block left it to
  // the envelope's level at the block's end (times the note's gain and pan): no steps.
  const float gain = noteGain * ampEnv.level;
  const float inverse = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
  blockGainLeft = endGainLeft;
  blockGainRight = endGainRight;
  endGainLeft = gain * panLeft;
  endGainRight = gain * panRight;
  blockStepLeft = (endGainLeft - blockGainLeft) * inverse;
  blockStepRight = (endGainRight - blockGainRight) * inverse;
  if (modEnvOn) modEnv.advance(frames, rate);
  if (modLfoOn) modLfo.advance(frames);
  if (vibLfoOn) vibLfo.advance(frames);
}

std::int32_t SoundFontVoice::readBlock(const float* samples, float* out, std::int32_t stride, std::int32_t frames) {
  // Every read stays inside the samples and their two guard samples: a read happens only
  // while the index is below the region's end (at most the sample count) and reads at most
  // two past it; inside a loop, the points past the loop's last sample are its first ones.
  const std::uint64_t endPhase = static_cast<std::uint64_t>(region->end) << 32;
  const bool loops = loopStart < loopEnd;
  const std::uint64_t loopStartPhase = static_cast<std::uint64_t>(loopStart) << 32;
  const std::uint64_t loopEndPhase = static_cast<std::uint64_t>(loopEnd) << 32;
  // From here on a point of the 4 lies past the loop's last sample.
  const std::uint64_t loopWrapPhase = loopEndPhase - kPhaseOne;
  const std::uint64_t loopLimit = loopEndPhase + kPhaseOne;
  const std::uint64_t loopLength = loopLimit - loopStartPhase;
  const std::uint64_t step = blockStep;
  std::uint64_t p = phase;
  std::int32_t f = 0;
  while (f < frames && p < endPhase) {
    if (loops && p >= loopWrapPhase) {
      const std::int64_t i = static_cast<std::int64_t>(p >> 32);
      auto at = [&](std::int64_t k) { return samples[k > loopEnd ? loopStart + (k - loopEnd - 1) : k]; };
      out[f * stride] = cubic(samples[i > 0 ? i - 1 : 0], samples[i], at(i + 1), at(i + 2), weightsOf(p));
      ++f;
      p += step;
    } else {
      const std::int32_t n = framesBefore(p, step, loops ? std::min(endPhase, loopWrapPhase) : endPhase, frames - f);
      p = interpolate(samples, p, step, out + f * stride, stride, n);
      f += n;
    }
    if (loops && p >= loopLimit) {
      std::uint64_t over = p - loopLimit;
      if (over >= loopLength) over %= loopLength;  // a step longer than the loop
      p = loopStartPhase + over;
    }
  }
  for (std::int32_t rest = f; rest < frames; ++rest) out[rest * stride] = 0.0f;
  phase = p;
  return f;
}

bool SoundFontVoice::endBlock() {
  if (phase < (static_cast<std::uint64_t>(region->end) << 32) && ampEnv.segment != VoiceEnvelope::Done) return true;
  setPlayingPreset(-1);
  return false;
}

void filterVoiceGroup(SoundFontVoice* const* voices, std::int32_t count, VoiceGroupBlock& block, std::int32_t frames) {
  constexpr std::int32_t kLanes = VoiceGroupBlock::kLanes;
  // A lane without an active filter passes its samples through unchanged: with these
  // coefficients and a zero state, out = x exactly and the state stays zero.
  double a0[kLanes], a1[kLanes], b1[kLanes], b2[kLanes], z1[kLanes], z2[kLanes];
  bool any = false;
  for (std::int32_t k = 0; k < kLanes; ++k) {
    const VoiceLowpass* filter = k < count && voices[k]->lowpass.active ? &voices[k]->lowpass : nullptr;
    any = any || filter != nullptr;
    a0[k] = filter != nullptr ? filter->a0 : 1.0;
    a1[k] = filter != nullptr ? filter->a1 : 0.0;
    b1[k] = filter != nullptr ? filter->b1 : 0.0;
    b2[k] = filter != nullptr ? filter->b2 : 1.0;
    z1[k] = filter != nullptr ? filter->z1 : 0.0;
    z2[k] = filter != nullptr ? filter->z2 : 0.0;
  }
  if (!any) {
    for (std::int32_t k = 0; k < count; ++k) {
      for (std::int32_t f = 0; f < frames; ++f) block.out[k][f] = block.read[f][k];
    }
    return;
  }
  // The lanes are spelt out with constant indexes, so that the filter states stay in
  // registers from frame to frame and a frame's lanes load as one vector.
  auto run = [&]<std::size_t... k>(std::index_sequence<k...>) {
    for (std::int32_t f = 0; f < frames; ++f) {
      const float* in = block.read[f];
      const double x[kLanes] = {static_cast<double>(in[k])...};
      double out[kLanes];
      // Transposed direct form II, in double precision, lane by lane.
      ((out[k] = x[k] * a0[k] + z1[k]), ...);
      ((z1[k] = x[k] * a1[k] + z2[k] - b1[k] * out[k]), ...);
      ((z2[k] = x[k] * a0[k] - b2[k] * out[k]), ...);
      ((block.out[k][f] = static_cast<float>(out[k])), ...);
    }
  };
  run(std::make_index_sequence<kLanes>{});
  for (std::int32_t k = 0; k < count; ++k) {
    if (!voices[k]->lowpass.active) continue;
    voices[k]->lowpass.z1 = z1[k];
    voices[k]->lowpass.z2 = z2[k];
  }
}

void mixVoiceBlock(const SoundFontVoice& voice, const float* __restrict block, float* __restrict left,
                   float* __restrict right, std::int32_t frames) {
  const float startLeft = voice.blockGainLeft, stepLeft = voice.blockStepLeft;
  const float startRight = voice.blockGainRight, stepRight = voice.blockStepRight;
  // Fixed-length inner loops, so that the compiler makes them vector code at -O2; the gain of
  // frame f is start + f x step.
  std::int32_t f = 0;
  for (; f + 16 <= frames; f += 16) {
    const float gl = startLeft + stepLeft * static_cast<float>(f);
    const float gr = startRight + stepRight * static_cast<float>(f);
    for (std::int32_t k = 0; k < 16; ++k) left[f + k] += block[f + k] * (gl + stepLeft * static_cast<float>(k));
    for (std::int32_t k = 0; k < 16; ++k) right[f + k] += block[f + k] * (gr + stepRight * static_cast<float>(k));
  }
  for (; f < frames; ++f) {
    left[f] += block[f] * (startLeft + stepLeft * static_cast<float>(f));
    right[f] += block[f] * (startRight + stepRight * static_cast<float>(f));
  }
}

}  // namespace AUDIO_PROCESSING

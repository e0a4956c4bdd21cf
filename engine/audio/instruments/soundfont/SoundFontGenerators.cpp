#include "audio/instruments/soundfont/SoundFontGenerators.h"

#include <algorithm>
#include <cmath>

#include "audio/instruments/soundfont/SoundFontLimits.h"

namespace AUDIO_PROCESSING::SoundFontGenerators {
namespace {

std::int32_t signedAmount(std::uint16_t amount) { return static_cast<std::int16_t>(amount); }

template <typename T>
void addLimited(T& field, T preset, T lo, T hi) {
  field = std::clamp<T>(field + preset, lo, hi);
}

void mergeEnvelope(SoundFontEnvelope& e, const SoundFontEnvelope& p, float sustainMax) {
  addLimited(e.delay, p.delay, -12000.0f, 5000.0f);
  addLimited(e.hold, p.hold, -12000.0f, 5000.0f);
  addLimited(e.attack, p.attack, -12000.0f, 8000.0f);
  addLimited(e.decay, p.decay, -12000.0f, 8000.0f);
  addLimited(e.release, p.release, -12000.0f, 8000.0f);
  addLimited(e.sustain, p.sustain, 0.0f, sustainMax);
  addLimited(e.keynumToHold, p.keynumToHold, -1200.0f, 1200.0f);
  addLimited(e.keynumToDecay, p.keynumToDecay, -1200.0f, 1200.0f);
}

}  // namespace

void set(SoundFontRegion& r, std::uint16_t generator, std::uint16_t amount) {
  const std::int32_t a = signedAmount(amount);
  const auto f = static_cast<float>(a);
  switch (generator) {
    case 0: r.offset += a; break;
    case 1: r.end += a; break;
    case 2: r.loopStart += a; break;
    case 3: r.loopEnd += a; break;
    case 4: r.offset += static_cast<std::int64_t>(a) * 32768; break;
    case 12: r.end += static_cast<std::int64_t>(a) * 32768; break;
    case 45: r.loopStart += static_cast<std::int64_t>(a) * 32768; break;
    case 50: r.loopEnd += static_cast<std::int64_t>(a) * 32768; break;
    case 5: r.modLfoToPitch = a; break;
    case 6: r.vibLfoToPitch = a; break;
    case 7: r.modEnvToPitch = a; break;
    case 8: r.initialFilterFc = a; break;
    case 9: r.initialFilterQ = a; break;
    case 10: r.modLfoToFilterFc = a; break;
    case 11: r.modEnvToFilterFc = a; break;
    case 13: r.modLfoToVolume = a; break;
    case 17: r.pan = f; break;
    case 21: r.delayModLfo = f; break;
    case 22: r.freqModLfo = a; break;
    case 23: r.delayVibLfo = f; break;
    case 24: r.freqVibLfo = a; break;
    case 25: r.modEnv.delay = f; break;
    case 26: r.modEnv.attack = f; break;
    case 27: r.modEnv.hold = f; break;
    case 28: r.modEnv.decay = f; break;
    case 29: r.modEnv.sustain = f; break;
    case 30: r.modEnv.release = f; break;
    case 31: r.modEnv.keynumToHold = f; break;
    case 32: r.modEnv.keynumToDecay = f; break;
    case 33: r.ampEnv.delay = f; break;
    case 34: r.ampEnv.attack = f; break;
    case 35: r.ampEnv.hold = f; break;
    case 36: r.ampEnv.decay = f; break;
    case 37: r.ampEnv.sustain = f; break;
    case 38: r.ampEnv.release = f; break;
    case 39: r.ampEnv.keynumToHold = f; break;
    case 40: r.ampEnv.keynumToDecay = f; break;
    case 43:
      r.loKey = static_cast<std::uint8_t>(amount & 0xFF);
      r.hiKey = static_cast<std::uint8_t>(amount >> 8);
      break;
    case 44:
      r.loVel = static_cast<std::uint8_t>(amount & 0xFF);
      r.hiVel = static_cast<std::uint8_t>(amount >> 8);
      break;
    case 48: r.attenuation = f; break;
    case 51: r.transpose = a; break;
    case 52: r.tune = a; break;
    case 54: {
      const std::uint16_t mode = amount & 3;
      r.loopMode = mode == 3 ? 2 : (mode == 1 ? 1 : 0);
      break;
    }
    case 56: r.pitchKeyTrack = a; break;
    case 57: r.exclusiveClass = amount; break;
    case 58: r.pitchKeyCenter = a; break;
    default: break;  // modulation routing, reserved and unused generators
  }
}

void merge(SoundFontRegion& r, const SoundFontRegion& p) {
  r.offset += p.offset;
  r.end += p.end;
  r.loopStart += p.loopStart;
  r.loopEnd += p.loopEnd;
  addLimited(r.modLfoToPitch, p.modLfoToPitch, -12000, 12000);
  addLimited(r.vibLfoToPitch, p.vibLfoToPitch, -12000, 12000);
  addLimited(r.modEnvToPitch, p.modEnvToPitch, -12000, 12000);
  addLimited(r.modLfoToFilterFc, p.modLfoToFilterFc, -12000, 12000);
  addLimited(r.modEnvToFilterFc, p.modEnvToFilterFc, -12000, 12000);
  addLimited(r.initialFilterFc, p.initialFilterFc, 1500, 13500);
  addLimited(r.initialFilterQ, p.initialFilterQ, 0, 960);
  addLimited(r.modLfoToVolume, p.modLfoToVolume, -960, 960);
  r.pan = std::clamp((r.pan + p.pan) * 0.001f, -0.5f, 0.5f);
  addLimited(r.delayModLfo, p.delayModLfo, -12000.0f, 5000.0f);
  addLimited(r.delayVibLfo, p.delayVibLfo, -12000.0f, 5000.0f);
  addLimited(r.freqModLfo, p.freqModLfo, -16000, 4500);
  addLimited(r.freqVibLfo, p.freqVibLfo, -16000, 4500);
  mergeEnvelope(r.modEnv, p.modEnv, 1000.0f);
  mergeEnvelope(r.ampEnv, p.ampEnv, 1440.0f);
  // Centibels, limited to 0..1440 before the 0.4 factor; then decibels (a tenth of that).
  r.attenuation = std::clamp(r.attenuation + p.attenuation, 0.0f, SoundFontLimits::kMaxAttenuationCb) *
                  SoundFontLimits::kAttenuationFactor * 0.1f;
  r.transpose += p.transpose;
  r.tune += p.tune;
  r.pitchKeyTrack += p.pitchKeyTrack;
}

double timecentsToSeconds(double timecents) { return timecents < -11950.0 ? 0.0 : std::exp2(timecents / 1200.0); }

float lfoDelaySeconds(float timecents) { return static_cast<float>(timecentsToSeconds(timecents)); }

void envelopeToSeconds(SoundFontEnvelope& e, bool sustainIsGain) {
  e.delay = static_cast<float>(timecentsToSeconds(e.delay));
  e.attack = static_cast<float>(timecentsToSeconds(e.attack));
  e.release = static_cast<float>(timecentsToSeconds(e.release));
  if (e.keynumToHold == 0.0f) e.hold = static_cast<float>(timecentsToSeconds(e.hold));
  if (e.keynumToDecay == 0.0f) e.decay = static_cast<float>(timecentsToSeconds(e.decay));
  if (e.sustain < 0.0f) {
    e.sustain = 0.0f;
  } else if (sustainIsGain) {
    const double db = -e.sustain / 10.0;
    e.sustain = db > -100.0 ? static_cast<float>(std::pow(10.0, db * 0.05)) : 0.0f;
  } else {
    e.sustain = 1.0f - e.sustain / 1000.0f;
  }
}

}  // namespace AUDIO_PROCESSING::SoundFontGenerators

#include "audio/instruments/soundfont/SoundFontSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio/instruments/soundfont/SoundFontLimits.h"

namespace AUDIO_PROCESSING {
namespace {

// A negative unipolar concave source over 960 cB, the curve of the default modulators from
// velocity, volume and expression to the attenuation: for a value x of 127, 0 cB; below, 960 x
// -20/96 x log10((x / 127)^2) = -400 x log10(x / 127) (the gain goes with (x / 127)^2), at
// most 960 cB, which x = 0 gives.
float concaveAttenuationCb(double x) {
  if (x >= 127.0) return 0.0f;
  if (!(x > 0.0)) return SoundFontLimits::kControllerAttenuationCb;
  return static_cast<float>(
      std::min<double>(-400.0 * std::log10(x / 127.0), SoundFontLimits::kControllerAttenuationCb));
}

// The velocity modulator's attenuation per MIDI velocity, made before anything plays.
struct VelocityCurve {
  float cb[128];
  VelocityCurve() {
    for (int v = 0; v < 128; ++v) cb[v] = concaveAttenuationCb(v);
  }
};
const VelocityCurve kVelocityCurve;

}  // namespace

SoundFontSynth::SoundFontSynth(std::shared_ptr<const SoundFontBank> bank)
    : bank_(std::move(bank)), channels_(static_cast<std::size_t>(SoundFontLimits::kChannelCount)) {}

std::unique_ptr<SoundFontSynth> SoundFontSynth::loadBank(BankStream& stream, std::string& error) {
  std::unique_ptr<SoundFontBank> bank = readSoundFontBank(stream, error);
  if (!bank) return nullptr;
  try {
    return std::make_unique<SoundFontSynth>(std::move(bank));
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the synthesizer";
    return nullptr;
  }
}

void SoundFontSynth::setOutput(std::int32_t sampleRate, float globalGainDb) {
  outputRate_ = sampleRate < 1 ? SoundFontLimits::kDefaultOutputRate : sampleRate;
  globalGainDb_ = globalGainDb;
}

bool SoundFontSynth::setVoiceCount(std::int32_t n) {
  const auto wanted = static_cast<std::size_t>(std::max<std::int32_t>(n, 0));
  if (wanted <= voices_.size()) return true;
  try {
    voices_.resize(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::int32_t SoundFontSynth::activeVoiceCount() const {
  std::int32_t count = 0;
  for (const SoundFontVoice& v : voices_) count += v.isPlaying() ? 1 : 0;
  return count;
}

SoundFontChannel* SoundFontSynth::channelState(std::int32_t channel) {
  if (channel < 0 || channel >= static_cast<std::int32_t>(channels_.size())) return nullptr;
  return &channels_[static_cast<std::size_t>(channel)];
}

const SoundFontChannel* SoundFontSynth::channel(std::int32_t channel) const {
  return const_cast<SoundFontSynth*>(this)->channelState(channel);
}

void SoundFontSynth::setPresetIndex(std::int32_t channel, std::int32_t presetIndex) {
  SoundFontChannel* c = channelState(channel);
  if (c != nullptr && presetIndex >= 0 && presetIndex < presetCount())
    c->presetIndex = static_cast<std::uint16_t>(presetIndex);
}

bool SoundFontSynth::selectPresetNumber(std::int32_t channel, std::int32_t number, bool drums) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return false;
  const std::int32_t bank = c->bank & 0x7FFF;
  struct Lookup {
    std::int32_t bank;
    std::int32_t number;
  };
  Lookup tries[5];
  std::size_t count = 0;
  if (drums) {
    tries[count++] = {128 | bank, number};
    tries[count++] = {128, number};
    tries[count++] = {128, 0};
  }
  tries[count++] = {bank, number};
  tries[count++] = {0, number};
  for (std::size_t t = 0; t < count; ++t) {
    for (std::int32_t i = 0; i < presetCount(); ++i) {
      const SoundFontPreset& p = preset(i);
      if (p.bank == tries[t].bank && p.preset == tries[t].number) {
        c->presetIndex = static_cast<std::uint16_t>(i);
        return true;
      }
    }
  }
  return false;
}

double SoundFontSynth::pitchShift(const SoundFontChannel& c) const {
  if (c.pitchWheel == 8192) return c.tuning;
  return c.pitchWheel / 16383.0 * c.pitchRange * 2.0 - c.pitchRange + c.tuning;
}

void SoundFontSynth::channelNoteOn(std::int32_t channel, std::int32_t key, float velocity) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  if (!(velocity > 0.0f)) {
    channelNoteOff(channel, key);
    return;
  }
  activeChannel_ = channel;
  noteOn(c->presetIndex, key, std::min(velocity, 1.0f));
}

SoundFontVoice* SoundFontSynth::findVoice(std::int32_t presetIndex, const SoundFontRegion& region,
                                          std::uint32_t playIndex) {
  if (region.exclusiveClass != 0) {
    // Regions of the note being started share its play index: a stereo pair in one
    // class must not cut its own other half.
    for (SoundFontVoice& v : voices_) {
      if (!v.isFree() && v.playingPreset == presetIndex && v.playIndex != playIndex &&
          v.region->exclusiveClass == region.exclusiveClass) {
        v.quickEnd(rate());
      }
    }
  }
  for (SoundFontVoice& v : voices_) {
    if (v.isFree()) return &v;
  }
  SoundFontVoice* best = nullptr;
  std::int64_t bestReleased = -1;
  for (SoundFontVoice& v : voices_) {
    if (v.ampEnv.segment != VoiceEnvelope::Release) continue;
    const double seconds = v.ampEnv.params.release <= 0.0f ? SoundFontLimits::kMinimumRelease : v.ampEnv.params.release;
    const auto length = static_cast<std::int64_t>(std::min(seconds * rate(), 2147483647.0));
    const std::int64_t released = length - v.ampEnv.samplesLeft;
    if (released > bestReleased) {
      bestReleased = released;
      best = &v;
    }
  }
  return best;
}

void SoundFontSynth::startVoice(SoundFontVoice& v, std::int32_t presetIndex, const SoundFontRegion& region,
                                std::int32_t key, float velocity, std::uint32_t playIndex) {
  const double r = rate();
  const std::int32_t midiVelocity = static_cast<std::int32_t>(velocity * 127.0f);
  v.region = &region;
  v.playingKey = key;
  v.playIndex = playIndex;
  v.sustained = false;
  v.attenuationCb = region.attenuation * 10.0f + kVelocityCurve.cb[std::clamp(midiVelocity, 0, 127)];
  v.playingChannel = activeChannel_;
  const SoundFontChannel& c = channels_[static_cast<std::size_t>(activeChannel_)];
  updateNoteGain(v, c);
  v.setPitch(pitchShift(c), r);
  v.setPan(region.pan + c.panOffset);
  v.setPosition(region.offset);
  if (region.loopMode != 0 && region.loopStart < region.loopEnd) {
    v.loopStart = region.loopStart;
    v.loopEnd = region.loopEnd;
  } else {
    v.loopStart = v.loopEnd = 0;
  }
  v.ampEnv.setup(region.ampEnv, key, midiVelocity, true, r);
  v.modEnv.setup(region.modEnv, key, midiVelocity, false, r);
  const double fc = region.initialFilterFc <= 13500 ? 8.176 * std::exp2(region.initialFilterFc / 1200.0) / r : 1.0;
  v.lowpass = VoiceLowpass{};
  v.lowpass.qInv = 1.0 / std::pow(10.0, (region.initialFilterQ / 10.0) / 20.0);
  v.lowpass.active = fc < 0.499;
  if (v.lowpass.active) v.lowpass.setCoefficients(fc);
  v.modLfo.setup(region.delayModLfo, region.freqModLfo, r);
  v.vibLfo.setup(region.delayVibLfo, region.freqVibLfo, r);
  v.startGains();
  v.setPlayingPreset(presetIndex);
}

void SoundFontSynth::noteOn(std::int32_t presetIndex, std::int32_t key, float velocity) {
  if (presetIndex < 0 || presetIndex >= presetCount()) return;
  const std::int32_t midiVelocity = static_cast<std::int32_t>(velocity * 127.0f);
  const std::uint32_t playIndex = playIndexCounter_++;
  for (const SoundFontRegion& region : preset(presetIndex).regions) {
    if (key < region.loKey || key > region.hiKey || midiVelocity < region.loVel || midiVelocity > region.hiVel)
      continue;
    SoundFontVoice* v = findVoice(presetIndex, region, playIndex);
    if (v == nullptr) continue;  // every voice sounds and none is releasing: this region is dropped
    startVoice(*v, presetIndex, region, key, velocity, playIndex);
  }
}

void SoundFontSynth::channelNoteOff(std::int32_t channel, std::int32_t key) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  auto held = [&](const SoundFontVoice& v) {
    return !v.isFree() && v.playingChannel == channel && v.playingKey == key && v.ampEnv.beforeRelease();
  };
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  std::size_t first = voices_.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    const SoundFontVoice& v = voices_[i];
    if (!held(v) || v.sustained) continue;
    if (first == voices_.size() || v.playIndex < lowest) {
      lowest = v.playIndex;
      first = last = i;
    } else if (v.playIndex == lowest) {
      last = i;
    }
  }
  if (first == voices_.size()) return;
  // Only the earliest still-held note-on of the key is released: repeated note-ons
  // of one key end one note-off at a time, oldest first.
  for (std::size_t i = first; i <= last; ++i) {
    SoundFontVoice& v = voices_[i];
    if (!held(v) || v.sustained || v.playIndex != lowest) continue;
    if (c->sustainDown) {
      v.sustained = true;
    } else {
      v.end(rate());
    }
  }
}

void SoundFontSynth::channelSoundsOff(std::int32_t channel) {
  for (SoundFontVoice& v : voices_) {
    if (v.isFree() || v.playingChannel != channel) continue;
    if (v.ampEnv.beforeRelease() || v.ampEnv.params.release != 0.0f) v.quickEnd(rate());
  }
}

void SoundFontSynth::updateNoteGain(SoundFontVoice& v, const SoundFontChannel& c) const {
  const float cb = std::min(v.attenuationCb + c.controllerAttenuationCb, SoundFontLimits::kMaxAttenuationCb);
  v.noteGainDb = globalGainDb_ + c.gainDb - 0.1f * cb;
}

void SoundFontSynth::setVolume(std::int32_t channel, float volume) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  const float db = gainToDb(volume);
  if (db == c->gainDb) return;
  c->gainDb = db;
  for (SoundFontVoice& v : voices_) {
    if (!v.isFree() && v.playingChannel == channel) updateNoteGain(v, *c);
  }
}

void SoundFontSynth::updateControllerAttenuation(std::int32_t channel) {
  SoundFontChannel& c = channels_[static_cast<std::size_t>(channel)];
  // 14-bit values as fractions of the 7-bit scale the modulators are defined on.
  const float cb = concaveAttenuationCb(c.midiVolume / 128.0) + concaveAttenuationCb(c.midiExpression / 128.0);
  if (cb == c.controllerAttenuationCb) return;
  c.controllerAttenuationCb = cb;
  for (SoundFontVoice& v : voices_) {
    if (!v.isFree() && v.playingChannel == channel) updateNoteGain(v, c);
  }
}

void SoundFontSynth::setPan(std::int32_t channel, float pan) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  for (SoundFontVoice& v : voices_) {
    if (!v.isFree() && v.playingChannel == channel) v.setPan(v.region->pan + pan - 0.5f);
  }
  c->panOffset = pan - 0.5f;
}

void SoundFontSynth::updatePitch(std::int32_t channel) {
  const SoundFontChannel& c = channels_[static_cast<std::size_t>(channel)];
  const double shift = pitchShift(c);
  for (SoundFontVoice& v : voices_) {
    if (!v.isFree() && v.playingChannel == channel) v.setPitch(shift, rate());
  }
}

void SoundFontSynth::setPitchWheel(std::int32_t channel, std::int32_t value) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  const auto wheel = static_cast<std::uint16_t>(std::clamp(value, 0, 16383));
  if (wheel == c->pitchWheel) return;
  c->pitchWheel = wheel;
  updatePitch(channel);
}

void SoundFontSynth::setPitchRange(std::int32_t channel, float semitones) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr || c->pitchRange == semitones) return;
  c->pitchRange = semitones;
  if (c->pitchWheel != 8192) updatePitch(channel);
}

void SoundFontSynth::setTuning(std::int32_t channel, float semitones) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr || c->tuning == semitones) return;
  c->tuning = semitones;
  updatePitch(channel);
}

void SoundFontSynth::applyRegisteredParameter(std::int32_t channel, bool fromMsb, std::int32_t value) {
  SoundFontChannel& c = channels_[static_cast<std::size_t>(channel)];
  switch (c.rpn) {
    case 0:
      setPitchRange(channel, static_cast<float>(c.dataEntry >> 7) + 0.01f * static_cast<float>(c.dataEntry & 0x7F));
      break;
    case 1: setTuning(channel, std::trunc(c.tuning) + (static_cast<float>(c.dataEntry) - 8192.0f) / 8192.0f); break;
    case 2:
      if (fromMsb) setTuning(channel, static_cast<float>(value - 64) + (c.tuning - std::trunc(c.tuning)));
      break;
    default: break;
  }
}

void SoundFontSynth::channelControl(std::int32_t channel, std::int32_t controller, std::int32_t value) {
  SoundFontChannel* c = channelState(channel);
  if (c == nullptr) return;
  const auto v = static_cast<std::uint16_t>(value & 0x7F);
  auto high = [v](std::uint16_t& word) { word = static_cast<std::uint16_t>((word & 0x7F) | (v << 7)); };
  auto low = [v](std::uint16_t& word) { word = static_cast<std::uint16_t>((word & 0x3F80) | v); };
  const std::uint16_t rpn = c->rpn == 0xFFFF ? 0 : c->rpn;
  auto updateVolume = [&] { updateControllerAttenuation(channel); };
  // A volume or expression MSB alone means its 7-bit value: it clears the LSB.
  auto msbOnly = [v](std::uint16_t& word) { word = static_cast<std::uint16_t>(v << 7); };
  switch (controller) {
    case 0: c->bank = static_cast<std::uint16_t>(0x8000 | v); break;
    case 32: c->bank = (c->bank & 0x8000) != 0 ? static_cast<std::uint16_t>(((c->bank & 0x7F) * 128) | v) : v; break;
    case 6:
      high(c->dataEntry);
      applyRegisteredParameter(channel, true, v);
      break;
    case 38:
      low(c->dataEntry);
      applyRegisteredParameter(channel, false, v);
      break;
    case 7:
      msbOnly(c->midiVolume);
      updateVolume();
      break;
    case 39:
      low(c->midiVolume);
      updateVolume();
      break;
    case 11:
      msbOnly(c->midiExpression);
      updateVolume();
      break;
    case 43:
      low(c->midiExpression);
      updateVolume();
      break;
    case 10:
      high(c->midiPan);
      setPan(channel, c->midiPan / 16383.0f);
      break;
    case 42:
      low(c->midiPan);
      setPan(channel, c->midiPan / 16383.0f);
      break;
    case 64: {
      const bool down = v >= 64;
      if (down == c->sustainDown) break;
      c->sustainDown = down;
      if (down) break;
      for (SoundFontVoice& voice : voices_) {
        if (!voice.isFree() && voice.playingChannel == channel && voice.sustained && voice.ampEnv.beforeRelease()) {
          voice.end(rate());
        }
      }
      break;
    }
    case 98:
    case 99: c->rpn = 0xFFFF; break;
    case 100: c->rpn = static_cast<std::uint16_t>((rpn & 0x3F80) | v); break;
    case 101: c->rpn = static_cast<std::uint16_t>((rpn & 0x7F) | (v << 7)); break;
    case 120: channelSoundsOff(channel); break;
    case 121:
      c->bank = 0;
      c->dataEntry = 0;
      c->midiVolume = c->midiExpression = 16383;
      c->midiPan = 8192;
      c->rpn = 0xFFFF;
      updateControllerAttenuation(channel);
      setVolume(channel, 1.0f);
      setPan(channel, 0.5f);
      setPitchRange(channel, 2.0f);
      setTuning(channel, 0.0f);
      break;
    case 123:
      for (SoundFontVoice& voice : voices_) {
        if (!voice.isFree() && voice.playingChannel == channel && voice.ampEnv.beforeRelease()) voice.end(rate());
      }
      break;
    default: break;
  }
}

void SoundFontSynth::render(float* buffer, std::int32_t frames) {
  if (buffer == nullptr || frames < 1) return;
  std::memset(buffer, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
  for (std::int32_t done = 0; done < frames; done += SoundFontLimits::kControlBlockFrames) {
    renderBlock(buffer + done, buffer + frames + done, std::min(SoundFontLimits::kControlBlockFrames, frames - done));
  }
}

void SoundFontSynth::renderBlock(float* left, float* right, std::int32_t frames) {
  // Voices go through the block in groups taken in table order and are added in that order,
  // so every output sample sums them as a voice-by-voice render would; within a group their
  // low-pass filters run side by side.
  VoiceGroupBlock block;
  SoundFontVoice* group[VoiceGroupBlock::kLanes];
  std::int32_t lengths[VoiceGroupBlock::kLanes];
  const float* samples = bank_->samples.data();
  std::int32_t count = 0;
  auto finishGroup = [&] {
    filterVoiceGroup(group, count, block, frames);
    for (std::int32_t k = 0; k < count; ++k) {
      mixVoiceBlock(*group[k], block.out[k], left, right, lengths[k]);
      group[k]->endBlock();
    }
    count = 0;
  };
  for (SoundFontVoice& v : voices_) {
    if (v.isFree()) continue;
    v.beginBlock(frames, rate());
    lengths[count] = v.readBlock(samples, &block.read[0][count], VoiceGroupBlock::kLanes, frames);
    group[count++] = &v;
    if (count == VoiceGroupBlock::kLanes) finishGroup();
  }
  if (count > 0) finishGroup();
}

}  // namespace AUDIO_PROCESSING

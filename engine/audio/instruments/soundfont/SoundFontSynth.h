#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/instruments/soundfont/BankStream.h"
#include "audio/instruments/soundfont/SoundFontBank.h"
#include "audio/instruments/soundfont/SoundFontVoice.h"

namespace AUDIO_PROCESSING {

// The MIDI state of one synthesizer channel.
struct SoundFontChannel {
  std::uint16_t presetIndex = 0;
  std::uint16_t bank = 0;  // bit 15: only the bank select MSB was received
  std::uint16_t pitchWheel = 8192;
  std::uint16_t midiPan = 8192;
  std::uint16_t midiVolume = 16383;
  std::uint16_t midiExpression = 16383;
  std::uint16_t rpn = 0xFFFF;
  std::uint16_t dataEntry = 0;
  bool sustainDown = false;
  float panOffset = 0.0f;
  float gainDb = 0.0f;  // the channel's own volume (setVolume), apart from the controllers
  // Of volume (CC 7) and expression (CC 11) through their default modulators, in centibels.
  float controllerAttenuationCb = 0.0f;
  float pitchRange = 2.0f;
  float tuning = 0.0f;
};

// The engine's SoundFont 2 sample player: one loaded bank, a fixed voice table and
// the channel states. Loading and set-up run on the control thread before the
// synthesizer is handed to the audio thread; everything that plays runs there,
// without allocation, locks or system calls.
class SoundFontSynth {
 public:
  // The bank is read only, never written: synthesizers may share one.
  explicit SoundFontSynth(std::shared_ptr<const SoundFontBank> bank);

  // Reads a bank; none (with the reason) when it is not a usable SoundFont 2 bank.
  static std::unique_ptr<SoundFontSynth> loadBank(BankStream& stream, std::string& error);

  std::int32_t presetCount() const { return static_cast<std::int32_t>(bank_->presets.size()); }
  const SoundFontPreset& preset(std::int32_t index) const { return bank_->presets[static_cast<std::size_t>(index)]; }
  const SoundFontBank& bank() const { return *bank_; }
  const std::shared_ptr<const SoundFontBank>& sharedBank() const { return bank_; }

  // Output as two blocks (left, then right) at this rate and global gain.
  void setOutput(std::int32_t sampleRate, float globalGainDb);
  std::int32_t outputSampleRate() const { return outputRate_; }
  // Grows the voice table to at least n voices and fixes the limit there.
  bool setVoiceCount(std::int32_t n);
  std::int32_t voiceCount() const { return static_cast<std::int32_t>(voices_.size()); }
  // Voices playing now; safe to call from another thread (a momentary figure).
  std::int32_t activeVoiceCount() const;
  const SoundFontVoice& voice(std::int32_t index) const { return voices_[static_cast<std::size_t>(index)]; }

  void setPresetIndex(std::int32_t channel, std::int32_t presetIndex);
  bool selectPresetNumber(std::int32_t channel, std::int32_t number, bool drums);
  const SoundFontChannel* channel(std::int32_t channel) const;

  void channelNoteOn(std::int32_t channel, std::int32_t key, float velocity);
  void channelNoteOff(std::int32_t channel, std::int32_t key);
  void channelControl(std::int32_t channel, std::int32_t controller, std::int32_t value);
  void setPitchWheel(std::int32_t channel, std::int32_t value);
  void setPitchRange(std::int32_t channel, float semitones);
  void setTuning(std::int32_t channel, float semitones);
  void setVolume(std::int32_t channel, float volume);
  void setPan(std::int32_t channel, float pan);
  void channelSoundsOff(std::int32_t channel);

  // Clears 2 x frames floats of `buffer` and adds every playing voice: left block, then right.
  void render(float* buffer, std::int32_t frames);

 private:
  SoundFontChannel* channelState(std::int32_t channel);
  // One control block (at most kControlBlockFrames frames) of every playing voice, added in.
  void renderBlock(float* left, float* right, std::int32_t frames);
  void noteOn(std::int32_t presetIndex, std::int32_t key, float velocity);
  SoundFontVoice* findVoice(std::int32_t presetIndex, const SoundFontRegion& region, std::uint32_t playIndex);
  void startVoice(SoundFontVoice& voice, std::int32_t presetIndex, const SoundFontRegion& region, std::int32_t key,
                  float velocity, std::uint32_t playIndex);
  double pitchShift(const SoundFontChannel& channel) const;
  // The voice's gain from its note-on attenuation and the channel's volume and controllers.
  void updateNoteGain(SoundFontVoice& voice, const SoundFontChannel& channel) const;
  // Applies changed volume or expression controllers to the channel and its voices.
  void updateControllerAttenuation(std::int32_t channel);
  void updatePitch(std::int32_t channel);
  void applyRegisteredParameter(std::int32_t channel, bool fromMsb, std::int32_t value);
  double rate() const { return static_cast<double>(outputRate_); }

  std::shared_ptr<const SoundFontBank> bank_;
  std::vector<SoundFontVoice> voices_;
  std::vector<SoundFontChannel> channels_;
  std::int32_t activeChannel_ = 0;
  std::uint32_t playIndexCounter_ = 0;
  std::int32_t outputRate_ = 44100;
  float globalGainDb_ = 0.0f;
};

}  // namespace AUDIO_PROCESSING

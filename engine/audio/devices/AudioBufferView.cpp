#include "DeviceTypes.h"

namespace AUDIO_PROCESSING {

bool AudioBufferView::valid() const {
  if (channels_ == nullptr || channelCount_ < 0 || frameCount_ < 0) return false;
  for (std::int32_t c = 0; c < channelCount_; ++c) {
    if (channels_[c] == nullptr) return false;
  }
  return true;
}

void AudioBufferView::applyChannelGain(std::int32_t index, float gain) const {
  if (!valid() || index < 0 || index >= channelCount_ || frameCount_ == 0) return;
  float* samples = channels_[index];
  for (std::int32_t i = 0; i < frameCount_; ++i) samples[i] *= gain;
}

void AudioBufferView::applyGain(float gain) const {
  if (!valid() || channelCount_ == 0 || frameCount_ == 0) return;
  for (std::int32_t c = 0; c < channelCount_; ++c) {
    float* samples = channels_[c];
    for (std::int32_t i = 0; i < frameCount_; ++i) samples[i] *= gain;
  }
}

void AudioBufferView::clear() const {
  if (!valid() || channelCount_ == 0 || frameCount_ == 0) return;
  for (std::int32_t c = 0; c < channelCount_; ++c) {
    float* samples = channels_[c];
    for (std::int32_t i = 0; i < frameCount_; ++i) samples[i] = 0.0f;
  }
}

}  // namespace AUDIO_PROCESSING

#include "Channel.h"

#include <algorithm>

namespace VELMOR::AUDIO {

const char* sourceTypeName(std::uint8_t sourceType) {
  switch (sourceType) {
    case kSourceLiveInstrument: return "live_instrument";
    case kSourceMidiTabTrack: return "midi_tab_track";
    default: return "unknown";
  }
}

}  // namespace VELMOR::AUDIO

namespace AUDIO_PROCESSING {

Channel::Channel(std::unique_ptr<PlaybackSource> src, double sampleRate) : source(std::move(src)) {
  processors.reserve(kReservedProcessors);
  renderStorage = std::make_unique<float[]>(static_cast<std::size_t>(kRenderFrames) * kRenderChannels);
  for (std::int32_t c = 0; c < kRenderChannels; ++c) renderBuffer[c] = renderStorage.get() + c * kRenderFrames;
  const double samples = sampleRate * 0.015;
  rampLength = samples >= 1.0 && samples < 2147483647.0 ? static_cast<std::int32_t>(samples) : 1;
}

Channel::~Channel() = default;

bool tryPushChannelCommand(ChannelCommandQueue& queue, const ChannelCommand& command) { return queue.tryPush(command); }

void releaseChannelCommand(const ChannelCommand& command) {
  if (command.type == ChannelCommand::AddChannel) delete command.channel;
  if (command.type == ChannelCommand::AttachProcessor) delete command.processor;
}

}  // namespace AUDIO_PROCESSING

#pragma once

#include <cstdint>

namespace VELMOR::AUDIO {

enum : std::uint8_t { kSourceLiveInstrument = 1, kSourceMidiTabTrack = 2 };

// What a channel plays. `id` is the channel id.
class PlaybackSource {
 public:
  PlaybackSource(std::uint32_t id, std::uint32_t generation) : id(id), generation(generation) {}
  virtual ~PlaybackSource() = default;
  virtual std::uint8_t sourceType() const = 0;

  std::uint32_t id = 0;
  std::uint32_t generation = 0;
};

class LiveInstrumentSource : public PlaybackSource {
 public:
  LiveInstrumentSource(std::uint32_t id, std::uint32_t generation, std::uint32_t inputDeviceId,
                       std::uint32_t inputChannelOffset, std::uint32_t inputChannelCount)
      : PlaybackSource(id, generation),
        inputDeviceId(inputDeviceId),
        inputChannelOffset(inputChannelOffset),
        inputChannelCount(inputChannelCount) {}
  std::uint8_t sourceType() const override { return kSourceLiveInstrument; }

  std::uint32_t inputDeviceId = 0;
  std::uint32_t inputChannelOffset = 0;
  std::uint32_t inputChannelCount = 0;
};

class MidiTabTrackSource : public PlaybackSource {
 public:
  MidiTabTrackSource(std::uint32_t id, std::uint32_t generation, std::uint32_t tabTrackId, std::uint32_t midiChannel,
                     std::uint32_t tempoMapRevision, std::uint32_t routingRevision)
      : PlaybackSource(id, generation),
        tabTrackId(tabTrackId),
        midiChannel(midiChannel),
        tempoMapRevision(tempoMapRevision),
        routingRevision(routingRevision) {}
  std::uint8_t sourceType() const override { return kSourceMidiTabTrack; }

  std::uint32_t tabTrackId = 0;
  std::uint32_t midiChannel = 0;
  std::uint32_t tempoMapRevision = 0;
  std::uint32_t routingRevision = 0;
};

// The identity of one source as the transport snapshot carries it (all 0: none).
struct PlaybackSourceDescriptor {
  std::uint32_t sourceId = 0;
  std::uint8_t sourceType = 0;
  std::uint32_t sourceGeneration = 0;
};

const char* sourceTypeName(std::uint8_t sourceType);

}  // namespace VELMOR::AUDIO

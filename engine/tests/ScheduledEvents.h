#pragma once

// A block event source for offline renders: MIDI events placed at frames of the
// render, handed to the callback in the block that contains them.
#include <cstdint>
#include <vector>

#include "audio/midi/MidiScheduleEvent.h"
#include "audio/transport/Transport.h"

namespace VELMOR::TEST {

class ScheduledEvents : public AUDIO_PROCESSING::BlockEventSourceIface {
 public:
  struct Entry {
    std::int64_t frame;
    std::uint32_t channelId;
    std::uint8_t status, data1, data2;
  };

  // Events must be added in frame order, before rendering starts.
  void add(std::int64_t frame, std::uint32_t channelId, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    entries_.push_back({frame, channelId, status, data1, data2});
  }

  void collectBlockEvents(const AUDIO_PROCESSING::TransportBlock& block, const AUDIO_PROCESSING::TempoMapSnapshot&,
                          AUDIO_PROCESSING::BlockEvents& out) override {
    out.count = 0;
    const std::int64_t end = rendered_ + block.frames;
    while (next_ < entries_.size() && entries_[next_].frame < end &&
           out.count < AUDIO_PROCESSING::BlockEvents::kMaxEvents) {
      const Entry& e = entries_[next_++];
      AUDIO_PROCESSING::MidiScheduleEvent& m = out.events[out.count++];
      m = AUDIO_PROCESSING::MidiScheduleEvent{};
      m.samplePosition = block.blockStart + (e.frame - rendered_);
      m.channelId = e.channelId;
      m.status = e.status;
      m.data1 = e.data1;
      m.data2 = e.data2;
    }
    rendered_ = end;
  }

 private:
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
  std::int64_t rendered_ = 0;
};

}  // namespace VELMOR::TEST

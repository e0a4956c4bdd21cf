/*
 * Turns tick positions into sample frames through a list of constant-tempo segments.
 * build_tempo_segments() accumulates the frame at which each segment starts, tick_to_sample()
 * finds the segment holding a tick and adds the distance into it, and convert_track_events() does
 * this for each event of a track. Rounding happens once, at the very end, so errors do not add up
 * over tempo changes.
 */
#include "sync/MidiScheduleConversion.h"

#include <cmath>
#include <limits>

namespace velmor::sync {
namespace {

// Frames from `from` to `tick` at one tempo; the order of the operations is
// fixed so that the page, the desktop and the engine agree to the last bit.
double frames_between(std::uint64_t tick, std::uint64_t from, std::uint32_t sample_rate,
                      std::uint32_t ticks_per_quarter, std::uint32_t tempo) {
  // The subtraction is unsigned, so `tick` must not lie before `from`; both callers see to that.
  // Example: 480 ticks at 480 per quarter and 120000 milli-bpm last 0.5 s, which is 24000 frames
  // at 48000 Hz.
  const double ticks = static_cast<double>(tick - from);
  return static_cast<double>(sample_rate) *
         ((ticks / static_cast<double>(ticks_per_quarter)) * 60000.0 / static_cast<double>(tempo));
}

std::int64_t saturate(double x) {
  if (std::isnan(x)) return 0;
  // The largest 64-bit integer has no exact double, so the upper test is >= 2^63, while -2^63
  // itself is exact and still fits. Casting a value outside the range would be undefined.
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (x >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (x < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::vector<TempoSegment> build_tempo_segments(std::uint32_t sample_rate, std::uint32_t ticks_per_quarter,
                                               std::uint32_t tempo, std::span<const std::uint64_t> ticks,
                                               std::span<const std::uint32_t> tempos) {
  std::vector<TempoSegment> segments;
  // Lists of unequal length are treated like missing pairs: all of them are dropped in favour of
  // `tempo`.
  if (ticks.empty() || ticks.size() != tempos.size()) {
    segments.push_back({0, tempo, 0.0});
    return segments;
  }
  segments.push_back({ticks[0], tempos[0], 0.0});
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const TempoSegment& last = segments.back();
    // Of pairs on the same tick the first wins: ticks 0, 960, 960, 480 leave segments at 0 and
    // 960.
    if (ticks[i] <= last.start_tick) continue;
    const double start = last.start_sample + frames_between(ticks[i], last.start_tick, sample_rate, ticks_per_quarter,
                                                            last.tempo_milli_bpm);
    // `last` refers into the vector and may dangle after this push, so `start` is computed before
    // it.
    segments.push_back({ticks[i], tempos[i], start});
  }
  return segments;
}

std::int64_t tick_to_sample(std::uint64_t tick, std::uint32_t sample_rate, std::uint32_t ticks_per_quarter,
                            const std::vector<TempoSegment>& segments) {
  // Searched from the end: schedules mostly have one segment or a handful.
  const TempoSegment* segment = &segments.front();
  std::uint64_t from = tick;  // before the first segment: no distance into it
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->start_tick <= tick) {
      segment = &*it;
      from = it->start_tick;
      break;
    }
  }
  // Example at 48000 Hz and 480 ticks per quarter: 120000 milli-bpm from tick 0, then 60000 from
  // tick 960, which starts at frame 48000. Tick 1440 is 480 ticks into the second segment, 48000
  // frames more, so it lands on 96000.
  const double x =
      frames_between(tick, from, sample_rate, ticks_per_quarter, segment->tempo_milli_bpm) + segment->start_sample;
  return saturate(std::round(x));
}

std::vector<VELMOR::FORMATS::MidiScheduleEvent> convert_track_events(std::span<const TrackMidiEvent> events,
                                                                     std::uint32_t channel_id,
                                                                     std::uint32_t sample_rate,
                                                                     std::uint32_t ticks_per_quarter,
                                                                     const std::vector<TempoSegment>& segments) {
  std::vector<VELMOR::FORMATS::MidiScheduleEvent> out;
  out.reserve(events.size());
  for (const TrackMidiEvent& e : events) {
    VELMOR::FORMATS::MidiScheduleEvent r;
    r.tickPosition = e.tick_position;
    r.samplePosition = tick_to_sample(e.tick_position, sample_rate, ticks_per_quarter, segments);
    r.channelId = channel_id;
    r.status = e.status;
    r.channel = e.channel;
    r.data1 = e.data1;
    r.data2 = e.data2;
    r.articulation = e.articulation;
    r.sequence = e.sequence;
    out.push_back(r);
  }
  return out;
}

}  // namespace velmor::sync

#include "sync/TransportSnapshotEvent.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace velmor::sync {
namespace {

// The float's shortest decimal form as the double that prints the same way, so
// that 0.001f is written 0.001 and not as its exact binary value.
double shortest(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace

std::vector<std::pair<std::uint32_t, float>> collect_channel_levels(std::span<const std::uint32_t> words) {
  std::vector<std::pair<std::uint32_t, float>> pairs;
  for (const std::uint32_t word : words) {
    if (word == 0) continue;
    pairs.emplace_back(word >> 16, static_cast<float>(word & 0xFFFFu) / 1000.0f);
  }
  return pairs;
}

std::string transport_snapshot_event_text(const VELMOR::FORMATS::TransportSnapshot& s) {
  nlohmann::ordered_json levels = nlohmann::ordered_json::array();
  for (const auto& [id, level] : collect_channel_levels(s.channel_levels)) levels.push_back({id, shortest(level)});
  nlohmann::ordered_json event;
  event["sequence"] = s.sequence;
  event["generation"] = s.generation;
  event["sample_position"] = s.sample_position;
  event["tick_position_q32"] = s.tick_position_q32;
  event["tempo_milli_bpm"] = s.tempo_milli_bpm;
  event["channel_levels"] = std::move(levels);
  event["playback_state"] = s.playback_state;
  event["flags"] = s.flags;
  event["timestamp_ns"] = s.timestamp_ns;
  event["sample_rate"] = s.sample_rate;
  event["source_id"] = s.source_id;
  event["source_type"] = s.source_type;
  event["source_generation"] = s.source_generation;
  return event.dump();
}

}  // namespace velmor::sync

#include "audio/instruments/ArticulationMap.h"

#include <algorithm>

#include "sfz/SfzFiles.h"

namespace AUDIO_PROCESSING {
namespace {

// Indexed by articulation id; must match the ids the schedule events carry.
constexpr std::array<std::string_view, ArticulationMap::kArticulationCount> kNames = {"normal",
                                                                                      "palm_mute",
                                                                                      "dead_note",
                                                                                      "harmonic_natural",
                                                                                      "harmonic_artificial",
                                                                                      "harmonic_pinch",
                                                                                      "harmonic_tap",
                                                                                      "slap",
                                                                                      "pop",
                                                                                      "tap",
                                                                                      "left_hand_tap",
                                                                                      "pick_slide",
                                                                                      "dead_slap",
                                                                                      "golpe",
                                                                                      "staccato",
                                                                                      "hammer_on",
                                                                                      "harmonic_feedback"};

const ArticulationEntry kUnmapped{};

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Decimal digits only, 0..127.
bool parseByte(std::string_view text, std::uint8_t& out) {
  if (text.empty() || text.size() > 8) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 127) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

bool parseAction(std::string_view item, ArticulationAction& out) {
  if (item.substr(0, 3) == "cc:") {
    const std::string_view rest = item.substr(3);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    out.kind = ArticulationAction::ControllerChange;
    return parseByte(rest.substr(0, colon), out.number) && parseByte(rest.substr(colon + 1), out.value);
  }
  out.kind = ArticulationAction::KeyswitchNote;
  out.value = 0;
  return parseByte(item, out.number);
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view articulationName(std::uint32_t id) { return id < kNames.size() ? kNames[id] : std::string_view(); }

std::string articulationMapPath(const std::string& sfzPath) {
  const std::size_t slash = sfzPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = sfzPath.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return sfzPath + ".artmap";
  return sfzPath.substr(0, dot) + ".artmap";
}

void ArticulationMap::clearArticulationMap() {
  entries_.fill(ArticulationEntry{});
  mappedCount_ = 0;
}

const ArticulationEntry& ArticulationMap::articulationEntry(std::uint32_t id) const {
  return id < entries_.size() ? entries_[id] : kUnmapped;
}

void ArticulationMap::loadArticulationMap(const std::string& sfzPath) {
  clearArticulationMap();
  std::string text;
  std::string error;
  // Only a regular file: a FIFO or device named like the map must not block the load.
  if (!VELMOR::SFZ::readRegularFile(articulationMapPath(sfzPath), kMaxFileBytes, text, error)) return;
  readArticulationText(text);
}

void ArticulationMap::readArticulationText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    readLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

void ArticulationMap::readLine(std::string_view line) {
  line = line.substr(0, line.find('#'));
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trimWhitespace(line.substr(0, equals));
  std::string_view value = trimWhitespace(line.substr(equals + 1));
  if (name.empty() || value.empty()) return;
  const auto found = std::find(kNames.begin(), kNames.end(), name);
  if (found == kNames.end()) return;

  ArticulationEntry parsed;
  std::size_t items = 0;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view item = trimWhitespace(value.substr(0, comma));
    if (!item.empty()) {
      // A fifth item, valid or not, spoils the whole line.
      if (++items > ArticulationEntry::kMaxActions) return;
      if (!parseAction(item, parsed.actions[parsed.count])) return;
      ++parsed.count;
    }
    if (comma == std::string_view::npos) break;
    value = value.substr(comma + 1);
  }
  if (parsed.count == 0) return;
  ArticulationEntry& entry = entries_[static_cast<std::size_t>(found - kNames.begin())];
  if (entry.count == 0) ++mappedCount_;
  entry = parsed;
}

}  // namespace AUDIO_PROCESSING

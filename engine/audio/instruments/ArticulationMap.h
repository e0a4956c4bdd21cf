#pragma once

// Which keyswitch notes and controller changes select each articulation on one SFZ
// instrument, read from the .artmap file beside its .sfz file. Fixed size, so the
// audio thread can consult it on every note-on without allocating.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace AUDIO_PROCESSING {

struct ArticulationAction {
  enum Kind : std::uint8_t { KeyswitchNote = 0, ControllerChange = 1 };
  std::uint8_t kind = KeyswitchNote;
  std::uint8_t number = 0;  // note or controller number, 0..127
  std::uint8_t value = 0;   // controller value, 0..127; 0 for a note
};

struct ArticulationEntry {
  static constexpr std::size_t kMaxActions = 4;
  std::array<ArticulationAction, kMaxActions> actions{};
  std::uint8_t count = 0;  // 0: not mapped
};

class ArticulationMap {
 public:
  static constexpr std::size_t kArticulationCount = 17;
  // A map file above this size is taken as unreadable.
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

  void clearArticulationMap();
  // Clears, then reads the map file of `sfzPath`. Never fails: a missing or
  // unreadable file leaves the map empty and invalid lines are skipped.
  void loadArticulationMap(const std::string& sfzPath);
  // The same from map text (lines separated by line feeds).
  void readArticulationText(std::string_view text);

  // The entry of ids 0..16; larger ids get an entry that is always empty.
  const ArticulationEntry& articulationEntry(std::uint32_t id) const;
  std::uint64_t mappedCount() const { return mappedCount_; }

 private:
  void readLine(std::string_view line);

  std::array<ArticulationEntry, kArticulationCount> entries_{};
  std::uint64_t mappedCount_ = 0;
};

// The articulation names by id ("normal", "palm_mute", ...).
std::string_view articulationName(std::uint32_t id);
// lead.sfz -> lead.artmap in the same folder; a name without a dot gets ".artmap" appended.
std::string articulationMapPath(const std::string& sfzPath);
// Removes space, tab, carriage return, line feed, vertical tab and form feed at both ends.
std::string_view trimWhitespace(std::string_view text);

}  // namespace AUDIO_PROCESSING

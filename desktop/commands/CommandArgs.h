#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/CommandCall.h"
#include "sync/MidiScheduleConversion.h"

// Reads a command's arguments by key and kind. The first argument that cannot be
// read ends the command with a rejection, before anything is checked, locked or
// sent.
namespace velmor::commands {

// Raised by a reader; its text is the rejection the page sees.
class ArgRejection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One MIDI event of a track schedule, as `events` is decoded.
using TrackMidiEventInput = velmor::sync::TrackMidiEvent;

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  std::string string(const char* key) const;
  bool boolean(const char* key) const;
  std::uint32_t u32(const char* key) const;
  std::int64_t i64(const char* key) const;
  double number(const char* key) const;
  float single(const char* key) const;
  std::vector<std::uint64_t> u64_list(const char* key) const;
  std::vector<std::uint32_t> u32_list(const char* key) const;
  std::vector<TrackMidiEventInput> midi_events(const char* key) const;

  // Absent or null: not given.
  std::optional<std::string> optional_string(const char* key) const;
  std::optional<bool> optional_boolean(const char* key) const;
  std::optional<std::uint32_t> optional_u32(const char* key) const;
  std::optional<std::int32_t> optional_i32(const char* key) const;
  std::optional<double> optional_number(const char* key) const;
  std::optional<std::vector<std::uint64_t>> optional_u64_list(const char* key) const;
  std::optional<std::vector<std::uint32_t>> optional_u32_list(const char* key) const;
  std::optional<std::vector<std::string>> optional_string_list(const char* key) const;

  // A managed object the command needs, or the rejection that names its key.
  template <class T>
  T& state(T* object, const char* key) const {
    if (object == nullptr) reject_unmanaged(key);
    return *object;
  }

 private:
  // The argument's value; null when it is absent. Rejects a bytes payload.
  const nlohmann::json& value(const char* key) const;
  const nlohmann::json& required(const char* key) const;
  [[noreturn]] void reject(const char* key, const std::string& reason) const;
  [[noreturn]] void reject_unmanaged(const char* key) const;

  const CommandCall& call_;
};

}  // namespace velmor::commands

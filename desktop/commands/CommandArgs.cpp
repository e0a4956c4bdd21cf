#include "commands/CommandArgs.h"

#include <cmath>
#include <limits>

namespace velmor::commands {
namespace {

using nlohmann::json;

// What a value is, in the words of the rejection texts.
std::string found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

struct Bad {
  std::string reason;
};

std::string type_reason(const json& v, const char* wanted) {
  return "invalid type: " + found(v) + ", expected " + wanted;
}

// An integer of [lo, hi]; a fraction or exponent form is no integer.
template <class T>
T integer(const json& v, const char* wanted) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    throw Bad{"invalid value: " + found(v) + ", expected " + wanted};
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          n <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(n);
    } else {
      if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    }
    throw Bad{"invalid value: " + found(v) + ", expected " + wanted};
  }
  throw Bad{type_reason(v, wanted)};
}

std::string text(const json& v) {
  if (!v.is_string()) throw Bad{type_reason(v, "a string")};
  return v.get<std::string>();
}
bool flag(const json& v) {
  if (!v.is_boolean()) throw Bad{type_reason(v, "a boolean")};
  return v.get<bool>();
}
double real(const json& v) {
  if (!v.is_number()) throw Bad{type_reason(v, "f64")};
  return v.get<double>();
}

// Single precision, rounded to nearest; a magnitude past the largest float (by at
// least half a step there) is infinite, as IEEE rounding has it. Spelled out because
// a plain cast of such a double is undefined.
float single_of(double d) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr double kHalfStep = 0x1p103;  // half the spacing of floats at the top of the range
  if (std::isfinite(d) && std::fabs(d) > kLargest) {
    const float bound = std::fabs(d) >= kLargest + kHalfStep ? std::numeric_limits<float>::infinity()
                                                             : std::numeric_limits<float>::max();
    return d < 0 ? -bound : bound;
  }
  return static_cast<float>(d);
}

template <class F>
auto list(const json& v, F element) {
  if (!v.is_array()) throw Bad{type_reason(v, "a sequence")};
  std::vector<decltype(element(v))> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(element(e));
  return out;
}

std::uint64_t u64(const json& v) { return integer<std::uint64_t>(v, "u64"); }
std::uint32_t u32v(const json& v) { return integer<std::uint32_t>(v, "u32"); }
std::uint8_t u8(const json& v) { return integer<std::uint8_t>(v, "u8"); }

constexpr const char* kEventFields[] = {"tickPosition", "status",       "channel", "data1",
                                        "data2",        "articulation", "sequence"};

TrackMidiEventInput event_from(const json& v) {
  std::vector<const json*> fields(7, nullptr);
  if (v.is_array()) {
    if (v.size() < 5 || v.size() > 7)
      throw Bad{"invalid length " + std::to_string(v.size()) + ", expected a MIDI event of 5 to 7 fields"};
    for (std::size_t i = 0; i < v.size(); ++i) fields[i] = &v[i];
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < 7; ++i) {
      auto it = v.find(kEventFields[i]);
      if (it != v.end()) fields[i] = &*it;
    }
    for (std::size_t i = 0; i < 5; ++i) {
      if (fields[i] == nullptr) throw Bad{std::string("missing field `") + kEventFields[i] + "`"};
    }
  } else {
    throw Bad{type_reason(v, "a MIDI event")};
  }
  TrackMidiEventInput e;
  e.tick_position = u64(*fields[0]);
  e.status = u8(*fields[1]);
  e.channel = u8(*fields[2]);
  e.data1 = u8(*fields[3]);
  e.data2 = u8(*fields[4]);
  if (fields[5]) e.articulation = u8(*fields[5]);
  if (fields[6]) e.sequence = u32v(*fields[6]);
  return e;
}

}  // namespace

const json& CommandArgs::value(const char* key) const {
  static const json absent;
  if (call_.bytes_payload)
    reject(key,
           "command " + call_.name + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (!call_.args.is_object()) return absent;
  auto it = call_.args.find(key);
  return it == call_.args.end() ? absent : *it;
}

const json& CommandArgs::required(const char* key) const {
  if (call_.bytes_payload || !call_.args.is_object() || !call_.args.contains(key)) {
    (void)value(key);
    reject(key, "command " + call_.name + " missing required key " + key);
  }
  return value(key);
}

void CommandArgs::reject(const char* key, const std::string& reason) const {
  throw ArgRejection(std::string("invalid args `") + key + "` for command `" + call_.name + "`: " + reason);
}

void CommandArgs::reject_unmanaged(const char* key) const {
  throw ArgRejection(std::string("state not managed for field `") + key + "` on command `" + call_.name +
                     "`: the state is not managed by the application");
}

#define VELMOR_READ(expr)    \
  try {                      \
    return expr;             \
  } catch (const Bad& bad) { \
    reject(key, bad.reason); \
  }

#define VELMOR_READ_OPTIONAL(expr)      \
  const json& v = value(key);           \
  if (v.is_null()) return std::nullopt; \
  try {                                 \
    return expr;                        \
  } catch (const Bad& bad) {            \
    reject(key, bad.reason);            \
  }

std::string CommandArgs::string(const char* key) const { VELMOR_READ(text(required(key))) }
bool CommandArgs::boolean(const char* key) const { VELMOR_READ(flag(required(key))) }
std::uint32_t CommandArgs::u32(const char* key) const { VELMOR_READ(u32v(required(key))) }
std::int64_t CommandArgs::i64(const char* key) const { VELMOR_READ(integer<std::int64_t>(required(key), "i64")) }
double CommandArgs::number(const char* key) const { VELMOR_READ(real(required(key))) }
float CommandArgs::single(const char* key) const { VELMOR_READ(single_of(real(required(key)))) }
std::vector<std::uint64_t> CommandArgs::u64_list(const char* key) const { VELMOR_READ(list(required(key), u64)) }
std::vector<std::uint32_t> CommandArgs::u32_list(const char* key) const { VELMOR_READ(list(required(key), u32v)) }
std::vector<TrackMidiEventInput> CommandArgs::midi_events(const char* key) const {
  VELMOR_READ(list(required(key), event_from))
}

std::optional<std::string> CommandArgs::optional_string(const char* key) const { VELMOR_READ_OPTIONAL(text(v)) }
std::optional<bool> CommandArgs::optional_boolean(const char* key) const { VELMOR_READ_OPTIONAL(flag(v)) }
std::optional<std::uint32_t> CommandArgs::optional_u32(const char* key) const { VELMOR_READ_OPTIONAL(u32v(v)) }
std::optional<std::int32_t> CommandArgs::optional_i32(const char* key) const {
  VELMOR_READ_OPTIONAL(integer<std::int32_t>(v, "i32"))
}
std::optional<double> CommandArgs::optional_number(const char* key) const { VELMOR_READ_OPTIONAL(real(v)) }
std::optional<std::vector<std::uint64_t>> CommandArgs::optional_u64_list(const char* key) const {
  VELMOR_READ_OPTIONAL(list(v, u64))
}
std::optional<std::vector<std::uint32_t>> CommandArgs::optional_u32_list(const char* key) const {
  VELMOR_READ_OPTIONAL(list(v, u32v))
}
std::optional<std::vector<std::string>> CommandArgs::optional_string_list(const char* key) const {
  VELMOR_READ_OPTIONAL(list(v, text))
}

#undef VELMOR_READ
#undef VELMOR_READ_OPTIONAL

}  // namespace velmor::commands

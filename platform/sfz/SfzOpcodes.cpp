/*
 * Turns one opcode, given as a name and a value text, into a change to a Region. applyRegionOpcode
 * first handles opcodes whose value is a path or a word, then controller limits that carry their
 * number in the name, and last looks the name up in a table of numeric rules. A rule gives the
 * parser to use, the range to clamp to and the field to write. The parsers write their output only
 * on success, and a refused value leaves the region as it was.
 */
#include "sfz/SfzOpcodes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "sfz/SfzLimits.h"

namespace VELMOR::SFZ {
namespace {

enum class Kind { Note, Integer, Real };

// One row of the table below. Both bounds are inclusive, and doubles so that keys, frame positions
// and decibels fit one row type. apply receives a value already clamped to lo..hi and does no
// checking of its own.
struct Rule {
  std::string_view name;
  Kind kind;
  double lo;
  double hi;
  void (*apply)(Region&, double);
};

int asInt(double v) { return static_cast<int>(v); }
std::int64_t asFrame(double v) { return static_cast<std::int64_t>(v); }

constexpr double kFrames = static_cast<double>(kMaxFramePosition);
constexpr double kSeconds = kMaxEnvelopeSeconds;

// Every numeric opcode the player understands, with its range.
const std::array kRules = {
    Rule{"lokey", Kind::Note, -1, 127, [](Region& r, double v) { r.loKey = asInt(v); }},
    Rule{"hikey", Kind::Note, -1, 127, [](Region& r, double v) { r.hiKey = asInt(v); }},
    Rule{"key", Kind::Note, -1, 127,
         [](Region& r, double v) { r.loKey = r.hiKey = asInt(v), r.keyCenter = std::max(0, asInt(v)); }},
    Rule{"pitch_keycenter", Kind::Note, 0, 127, [](Region& r, double v) { r.keyCenter = asInt(v); }},
    Rule{"lovel", Kind::Integer, 0, 127, [](Region& r, double v) { r.loVel = asInt(v); }},
    Rule{"hivel", Kind::Integer, 0, 127, [](Region& r, double v) { r.hiVel = asInt(v); }},
    Rule{"seq_length", Kind::Integer, 1, 100, [](Region& r, double v) { r.seqLength = asInt(v); }},
    Rule{"seq_position", Kind::Integer, 1, 100, [](Region& r, double v) { r.seqPosition = asInt(v); }},
    Rule{"lorand", Kind::Real, 0, 1, [](Region& r, double v) { r.loRand = v; }},
    Rule{"hirand", Kind::Real, 0, 1, [](Region& r, double v) { r.hiRand = v; }},
    Rule{"sw_lokey", Kind::Note, 0, 127, [](Region& r, double v) { r.swLoKey = asInt(v); }},
    Rule{"sw_hikey", Kind::Note, 0, 127, [](Region& r, double v) { r.swHiKey = asInt(v); }},
    Rule{"sw_last", Kind::Note, 0, 127, [](Region& r, double v) { r.swLast = asInt(v); }},
    Rule{"sw_default", Kind::Note, 0, 127, [](Region& r, double v) { r.swDefault = asInt(v); }},
    Rule{"transpose", Kind::Integer, -127, 127, [](Region& r, double v) { r.transpose = asInt(v); }},
    Rule{"tune", Kind::Real, -kMaxTuneCents, kMaxTuneCents, [](Region& r, double v) { r.tuneCents = v; }},
    Rule{"pitch", Kind::Real, -kMaxTuneCents, kMaxTuneCents, [](Region& r, double v) { r.tuneCents = v; }},
    Rule{"pitch_keytrack", Kind::Real, -1200, 1200, [](Region& r, double v) { r.pitchKeytrack = v; }},
    Rule{"bend_up", Kind::Integer, -kMaxTuneCents, kMaxTuneCents, [](Region& r, double v) { r.bendUp = asInt(v); }},
    Rule{"bend_down", Kind::Integer, -kMaxTuneCents, kMaxTuneCents, [](Region& r, double v) { r.bendDown = asInt(v); }},
    Rule{"volume", Kind::Real, kMinVolumeDb, kMaxVolumeDb, [](Region& r, double v) { r.volumeDb = v; }},
    Rule{"pan", Kind::Real, -100, 100, [](Region& r, double v) { r.pan = v; }},
    Rule{"amp_veltrack", Kind::Real, -100, 100, [](Region& r, double v) { r.ampVeltrack = v; }},
    Rule{"ampeg_delay", Kind::Real, 0, kSeconds, [](Region& r, double v) { r.ampeg.delay = v; }},
    Rule{"ampeg_start", Kind::Real, 0, 100, [](Region& r, double v) { r.ampeg.start = v / 100.0; }},
    Rule{"ampeg_attack", Kind::Real, 0, kSeconds, [](Region& r, double v) { r.ampeg.attack = v; }},
    Rule{"ampeg_hold", Kind::Real, 0, kSeconds, [](Region& r, double v) { r.ampeg.hold = v; }},
    Rule{"ampeg_decay", Kind::Real, 0, kSeconds, [](Region& r, double v) { r.ampeg.decay = v; }},
    Rule{"ampeg_sustain", Kind::Real, 0, 100, [](Region& r, double v) { r.ampeg.sustain = v / 100.0; }},
    Rule{"ampeg_release", Kind::Real, 0, kSeconds, [](Region& r, double v) { r.ampeg.release = v; }},
    Rule{"offset", Kind::Integer, 0, kFrames, [](Region& r, double v) { r.offset = asFrame(v); }},
    Rule{"end", Kind::Integer, -1, kFrames, [](Region& r, double v) { r.end = asFrame(v); }},
    Rule{"loop_start", Kind::Integer, 0, kFrames, [](Region& r, double v) { r.loopStart = asFrame(v); }},
    Rule{"loopstart", Kind::Integer, 0, kFrames, [](Region& r, double v) { r.loopStart = asFrame(v); }},
    Rule{"loop_end", Kind::Integer, 0, kFrames, [](Region& r, double v) { r.loopEnd = asFrame(v); }},
    Rule{"loopend", Kind::Integer, 0, kFrames, [](Region& r, double v) { r.loopEnd = asFrame(v); }},
    Rule{"group", Kind::Integer, -2147483648.0, 2147483647.0, [](Region& r, double v) { r.group = asFrame(v); }},
    Rule{"off_by", Kind::Integer, -2147483648.0, 2147483647.0, [](Region& r, double v) { r.offBy = asFrame(v); }},
};

struct Word {
  std::string_view text;
  int value;
};
// Each word carries its enum value as an int, so one lookUp serves both enums. LoopMode::Unset has
// no word: a region keeps it until a loop mode is applied.
constexpr std::array kLoopModes = {Word{"no_loop", static_cast<int>(LoopMode::NoLoop)},
                                   Word{"one_shot", static_cast<int>(LoopMode::OneShot)},
                                   Word{"loop_continuous", static_cast<int>(LoopMode::Continuous)},
                                   Word{"loop_sustain", static_cast<int>(LoopMode::Sustain)}};
constexpr std::array kTriggers = {
    Word{"attack", static_cast<int>(Trigger::Attack)}, Word{"release", static_cast<int>(Trigger::Release)},
    Word{"first", static_cast<int>(Trigger::First)}, Word{"legato", static_cast<int>(Trigger::Legato)}};

template <std::size_t N>
bool lookUp(const std::array<Word, N>& words, std::string_view text, int& value) {
  for (const Word& w : words) {
    if (w.text == text) {
      value = w.value;
      return true;
    }
  }
  return false;
}

// Cuts the echoed value at 64 characters, so a very long one can't swell the message.
std::string quoted(std::string_view value) { return "'" + std::string(value.substr(0, 64)) + "'"; }

}  // namespace

bool parseReal(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The parse must reach the end of the text, so "12abc" is refused although 12 parses. from_chars
  // also reads "inf" and "nan", which the isfinite test turns away.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parseInteger(std::string_view text, long long& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && end == text.data() + text.size()) {
    value = v;
    return true;
  }
  double real = 0.0;
  // Reached when the text is not purely an integer. "60.0" stops at the point, is read again as a
  // real and gives 60; "1e3" gives 1000 the same way. Digits too large for a long long are refused
  // at once, not retried as a real.
  if (ec == std::errc::result_out_of_range || !parseReal(text, real)) return false;
  // A real with a fraction, such as 60.5, is refused rather than rounded. The 9.0e18 limit lies
  // below 2^63, about 9.22e18, so the cast that follows can't overflow.
  if (real != std::floor(real) || std::fabs(real) > 9.0e18) return false;
  value = static_cast<long long>(real);
  return true;
}

bool parseNote(std::string_view text, int& note) {
  long long number = 0;
  // Numbers are tried first, as no note name starts with a digit or a sign. A number outside
  // -1..127 is refused here, so it never reaches the clamp in applyRegionOpcode.
  if (parseInteger(text, number)) {
    if (number < -1 || number > 127) return false;
    note = static_cast<int>(number);
    return true;
  }
  if (text.empty()) return false;
  // Semitones above the C of the same octave. The octave changes at C, not at A, so a and b stand
  // at 9 and 11.
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  // Setting bit 0x20 turns an ASCII capital into its small letter, so C4 and c4 read alike.
  const char letter = static_cast<char>(text[0] | 0x20);
  if (letter < 'a' || letter > 'g') return false;
  int semitone = kSemitones[letter - 'a'];
  // Only the second character can be an accidental, so in "bb3" the first b is the note and the
  // next one the flat: 11 - 1 = 10 in octave 3, which gives 58.
  std::size_t i = 1;
  if (i < text.size() && text[i] == '#')
    semitone += 1, ++i;
  else if (i < text.size() && text[i] == 'b')
    semitone -= 1, ++i;
  long long octave = 0;
  if (!parseInteger(text.substr(i), octave) || octave < -1 || octave > 9) return false;
  // Octave -1 begins at 0, hence the + 1: eb3 is (3 + 1) * 12 + 3 = 51. The range test after it is
  // still needed: g9 gives 127, but a9 gives 129 and cb-1 gives -1.
  const long long value = (octave + 1) * 12 + semitone;
  if (value < 0 || value > 127) return false;
  note = static_cast<int>(value);
  return true;
}

int ccSuffix(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = name.substr(prefix.size());
  // At most three digits keep the number under 1000, so from_chars can't overflow the int. Leading
  // zeros pass: "locc064" gives 64. "locc128" gives -1 and so isn't taken as a controller name.
  if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  int number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return number <= 127 ? number : -1;
}

OpcodeStatus applyRegionOpcode(Region& region, std::string_view name, std::string_view value, std::string& error) {
  if (name == "sample") {
    if (value.empty()) {
      error = "sample: empty path";
      return OpcodeStatus::BadValue;
    }
    region.sample = std::string(value);
    return OpcodeStatus::Applied;
  }
  if (name == "loop_mode" || name == "loopmode" || name == "trigger") {
    int word = 0;
    const bool known = name == "trigger" ? lookUp(kTriggers, value, word) : lookUp(kLoopModes, value, word);
    if (!known) {
      error = std::string(name) + ": " + quoted(value) + " is not one of its values";
      return OpcodeStatus::BadValue;
    }
    if (name == "trigger")
      region.trigger = static_cast<Trigger>(word);
    else
      region.loopMode = static_cast<LoopMode>(word);
    return OpcodeStatus::Applied;
  }
  for (const bool high : {false, true}) {
    const int cc = ccSuffix(name, high ? "hicc" : "locc");
    if (cc < 0) continue;
    long long v = 0;
    if (!parseInteger(value, v)) {
      error = std::string(name) + ": " + quoted(value) + " is not an integer";
      return OpcodeStatus::BadValue;
    }
    // Clamped before narrowing: 300 becomes 127, where a direct cast to eight bits would wrap to
    // 44.
    const auto clamped = static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 127));
    auto it =
        std::find_if(region.ccRanges.begin(), region.ccRanges.end(), [cc](const CcRange& r) { return r.number == cc; });
    if (it == region.ccRanges.end()) {
      // The first of locc and hicc for a controller makes an entry open at both ends, and the
      // other narrows the same entry later. locc1=40 gives 40..127, then hicc1=90 gives 40..90.
      region.ccRanges.push_back(CcRange{static_cast<std::uint8_t>(cc), 0, 127});
      // push_back may move the vector's storage, so the iterator is taken anew.
      it = region.ccRanges.end() - 1;
    }
    (high ? it->hi : it->lo) = clamped;
    return OpcodeStatus::Applied;
  }

  const auto rule = std::find_if(kRules.begin(), kRules.end(), [name](const Rule& r) { return r.name == name; });
  if (rule == kRules.end()) return OpcodeStatus::Unknown;
  double v = 0.0;
  switch (rule->kind) {
    case Kind::Note: {
      int note = 0;
      if (!parseNote(value, note)) {
        error = std::string(name) + ": " + quoted(value) + " is not a note (-1..127 or a name like c4)";
        return OpcodeStatus::BadValue;
      }
      v = note;
      break;
    }
    case Kind::Integer: {
      long long i = 0;
      if (!parseInteger(value, i)) {
        error = std::string(name) + ": " + quoted(value) + " is not an integer";
        return OpcodeStatus::BadValue;
      }
      v = static_cast<double>(i);
      break;
    }
    case Kind::Real:
      if (!parseReal(value, v)) {
        error = std::string(name) + ": " + quoted(value) + " is not a number";
        return OpcodeStatus::BadValue;
      }
      break;
  }
  // lovel=200 is stored as 127, and ampeg_sustain=150 as 1.0, since the clamp to 100 comes before
  // the division by 100.
  rule->apply(region, std::clamp(v, rule->lo, rule->hi));
  return OpcodeStatus::Applied;
}

}  // namespace VELMOR::SFZ

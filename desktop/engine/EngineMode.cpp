#include "engine/EngineMode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/WhiteSpace.h"
#include "logs/DesktopLog.h"

namespace velmor {
namespace {

struct SettingRule {
  const char* variable;
  const char* file_name;
  const char* log_prefix;
  const char* expected;
  const char* fallback;
  std::optional<std::string> (*parse)(const std::string&);
};

const SettingRule kModeRule{
    "VELMOR_ENGINE_MODE", "engine-mode.txt", "engine mode: ", "(expected off|auto|force)", "auto", parse_engine_mode};
const SettingRule kArticulationsRule{
    "VELMOR_ENGINE_ARTICULATIONS", "engine-articulations.txt", "engine articulations: ", "(expected on|off)", "off",
    parse_articulations_switch};

std::string normalised(const std::string& text) {
  std::string out(commands::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The raw value between double quotes, escaped as a string literal would be, so
// that blanks and line ends in it can be seen in the log.
std::string quoted(const std::string& raw) {
  std::string out = "\"";
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The length of the UTF-8 sequence at `i`, 0 when the bytes there are none.
std::size_t sequence_at(const std::string& text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
  }
  return n;
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_at(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The text with every byte that is no UTF-8 replaced by U+FFFD: a source or path goes
// into a JSON reply, which cannot carry such bytes.
std::string as_text(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string file_path(const std::string& log_folder, const char* name) {
  const std::filesystem::path logs(log_folder);
  const std::filesystem::path parent = logs.has_parent_path() ? logs.parent_path() : logs;
  return (parent / name).string();
}

EngineSetting compute(const SettingRule& rule, const std::string& log_folder) {
  const std::string file_name = file_path(log_folder, rule.file_name);
  const std::string path = as_text(file_name);  // as shown
  if (const char* raw = std::getenv(rule.variable); raw != nullptr) {
    const std::string value = as_text(raw);
    if (auto parsed = rule.parse(value)) return {*parsed, std::string("env ") + rule.variable + "=" + value};
    append_init_log(std::string(rule.log_prefix) + "ignoring unrecognised " + rule.variable + "=" + quoted(value) +
                    " " + rule.expected);
  }
  std::ifstream file(file_name, std::ios::binary);
  if (file) {
    std::ostringstream contents;
    contents << file.rdbuf();
    // Unreadable or not UTF-8: as if there were no file.
    if (!file.bad() && valid_utf8(contents.str())) {
      if (auto parsed = rule.parse(contents.str())) return {*parsed, "file " + path};
      append_init_log(std::string(rule.log_prefix) + "ignoring unrecognised contents of " + path + " " + rule.expected);
    }
  }
  return {rule.fallback, std::string("default (no ") + rule.variable + ", no " + path + ")"};
}

}  // namespace

std::string engine_mode_file_path(const std::string& log_folder) {
  return as_text(file_path(log_folder, kModeRule.file_name));
}
std::string articulations_file_path(const std::string& log_folder) {
  return as_text(file_path(log_folder, kArticulationsRule.file_name));
}

std::optional<std::string> parse_engine_mode(const std::string& text) {
  std::string mode = normalised(text);
  if (mode == "off" || mode == "auto" || mode == "force") return mode;
  return std::nullopt;
}

std::optional<std::string> parse_articulations_switch(const std::string& text) {
  const std::string value = normalised(text);
  if (value == "1" || value == "on" || value == "true") return "on";
  if (value == "0" || value == "off" || value == "false") return "off";
  return std::nullopt;
}

EngineSetting compute_engine_mode(const std::string& log_folder) { return compute(kModeRule, log_folder); }
EngineSetting compute_articulations(const std::string& log_folder) { return compute(kArticulationsRule, log_folder); }

const EngineSetting& resolve_engine_mode() {
  static const EngineSetting mode = compute_engine_mode(log_dir());
  return mode;
}

const EngineSetting& resolve_articulations() {
  static const EngineSetting articulations = [] {
    EngineSetting s = compute_articulations(log_dir());
    append_init_log("engine articulations: " + s.mode + " (from " + s.source + ")");
    return s;
  }();
  return articulations;
}

}  // namespace velmor

/*
 * Splits a script into steps and expands the escapes in their text in a single pass, so an
 * inserted id is not decoded again.
 */
#include "FakeScript.h"

#include <fstream>

namespace VELMOR::TEST {

std::vector<ScriptStep> readScript(const std::string& path) {
  std::vector<ScriptStep> steps;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    steps.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
  }
  return steps;
}

std::string decodeScriptText(const std::string& text, const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "{id}") == 0) {
      out += id;
      // The loop's own increment passes the fourth character.
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      if (c == 'r') {
        out += '\r';
      } else if (c == 'n') {
        out += '\n';
      } else if (c == 'x' && i + 2 < text.size()) {
        // "\x41" gives "A"; a pair that does not start with a hex digit makes stoi throw.
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        // The backslash is dropped here, while one that ends the text is kept below.
        out += c;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace VELMOR::TEST

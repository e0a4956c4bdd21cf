#pragma once

// The SFZ text layer: comments, headers, opcodes, #define and #include. It streams
// what it finds to a sink and knows nothing about what the opcodes mean.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VELMOR::SFZ {

// Where a header or opcode stands, for messages.
struct TextLocation {
  std::string_view file;
  int line = 0;
};

class SfzTextSink {
 public:
  virtual ~SfzTextSink() = default;
  // Each returns false (with `error` set) to stop reading.
  virtual bool onHeader(std::string_view name, const TextLocation& at, std::string& error) = 0;
  virtual bool onOpcode(std::string_view name, std::string_view value, const TextLocation& at, std::string& error) = 0;
};

class SfzTextReader {
 public:
  // Reads an included file given its resolved path; false with `error` when it cannot.
  // `canonical` receives the path with links resolved, to recognise include loops.
  using IncludeReader =
      std::function<bool(const std::string& path, std::string& text, std::string& canonical, std::string& error)>;

  // Included paths are relative to `includeRoot` (the folder of the top-level file).
  SfzTextReader(std::string includeRoot, IncludeReader reader);

  // Reads `text` named `name` (canonically `canonical`). On failure `error` holds
  // "<file>:<line>: <reason>".
  bool read(std::string_view text, const std::string& name, const std::string& canonical, SfzTextSink& sink,
            std::string& error);

 private:
  bool readNested(std::string_view text, const std::string& name, SfzTextSink& sink, std::string& error);
  bool directive(std::string_view text, std::size_t& i, const TextLocation& at, SfzTextSink& sink, std::string& error);
  std::string expand(std::string_view raw);

  std::string includeRoot_;
  IncludeReader reader_;
  std::vector<std::string> includeStack_;                 // canonical paths being read, outermost first
  std::unordered_map<std::string, std::string> defines_;  // "$NAME" -> value
  std::size_t longestDefine_ = 0;
  std::size_t textBytes_ = 0;  // read and expanded so far
};

}  // namespace VELMOR::SFZ

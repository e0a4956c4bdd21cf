#include "scan/ScannerPipeReader.h"

#include <cerrno>
#include <unistd.h>

namespace velmor::scan {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes from `at` form one well-formed code point; 0 when they do not,
// with `bad` set to the length of the ill-formed part to replace.
std::size_t well_formed_at(std::string_view s, std::size_t at, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (at + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[at + i]);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return 0;
    bad = i + 1;
  }
  return n;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 1;
    const std::size_t n = well_formed_at(bytes, at, bad);
    if (n > 0) {
      out.append(bytes.substr(at, n));
      at += n;
    } else {
      // `bad` counts the lead and the continuation bytes that still fitted.
      out.append(kReplacement);
      at += bad;
    }
  }
  return out;
}

void read_scanner_pipe(LineQueue& queue, int fd, ScannerStream stream, std::size_t max_line) {
  const bool out = stream == ScannerStream::Stdout;
  const auto line_kind = out ? ScannerOutput::Kind::StdoutLine : ScannerOutput::Kind::StderrLine;
  std::string line;
  bool overlong = false;
  auto deliver = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    queue.push({line_kind, decode_utf8_lossy(line), overlong});
    line.clear();
    overlong = false;
  };
  char buffer[scan_limits::kReadBuffer];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto lf = chunk.find('\n');
      const std::string_view part = chunk.substr(0, lf);
      // Past the cap the rest of the line is only skipped, never kept.
      const std::size_t room = max_line + 1 > line.size() ? max_line + 1 - line.size() : 0;
      line.append(part.substr(0, room));
      if (line.size() > max_line) {
        line.resize(max_line);
        overlong = true;
      }
      if (lf == std::string_view::npos) break;
      deliver();
      chunk.remove_prefix(lf + 1);
    }
  }
  if (!failed && (!line.empty() || overlong)) deliver();
  ::close(fd);
  queue.push({out ? ScannerOutput::Kind::StdoutClosed : ScannerOutput::Kind::StderrClosed, {}, false});
}

}  // namespace velmor::scan

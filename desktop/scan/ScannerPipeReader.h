#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/LineQueue.h"
#include "scan/ScanLimits.h"

namespace velmor::scan {

enum class ScannerStream { Stdout, Stderr };

// The body of a pipe reader thread: every line of `fd` (line feed removed, and a
// carriage return before it) goes to the queue as a line of `stream`, then the
// stream's closed message. Bytes that are no UTF-8 become U+FFFD rather than
// ending the stream: a plug-in's name in another encoding must not cost the scan.
// A line longer than `max_line` arrives cut, marked overlong. A failed read ends
// the stream like the end of data, without its partial line. Closes `fd`.
void read_scanner_pipe(LineQueue& queue, int fd, ScannerStream stream,
                       std::size_t max_line = scan_limits::kMaxLineBytes);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed part, as the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace velmor::scan

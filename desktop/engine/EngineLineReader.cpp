#include "engine/EngineLineReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velmor {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

EngineLineReader::EngineLineReader(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine) {
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

EngineLineReader::~EngineLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

EngineLineReader::Fill EngineLineReader::fill(std::chrono::steady_clock::time_point deadline, std::string* error) {
  const auto now = std::chrono::steady_clock::now();
  // Checked before every block too, so that an engine that never stops writing
  // lines that are not the reply runs into the deadline as well.
  if (now >= deadline) return Fill::TimedOut;
  const auto spinUntil = now + engine_limits::kReplySpin;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return Fill::Data;
    }
    if (n == 0) return Fill::End;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = std::strerror(errno);
      return Fill::Failed;
    }
    if (std::chrono::steady_clock::now() < spinUntil) continue;
    int waitMs = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Fill::TimedOut;
      waitMs = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return Fill::Failed;
    }
    // Readable, or the deadline test above decides.
  }
}

EngineLineReader::Result EngineLineReader::readLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_ + begin_;
      const void* lf = std::memchr(start, '\n', end_ - begin_);
      const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - begin_;
      begin_ += take;
      if (skipping_) {
        if (lf) skipping_ = false;
        continue;
      }
      if (pending_.size() + take > maxLine_ + 1 || (!lf && pending_.size() + take > maxLine_)) {
        pending_.clear();
        skipping_ = !lf;
        return {Status::Failed, {}, "line longer than " + std::to_string(maxLine_) + " bytes"};
      }
      pending_.append(start, take);
      if (!lf) continue;
      std::string line;
      line.swap(pending_);
      if (!is_valid_utf8(line)) return {Status::Failed, {}, "stream did not contain valid UTF-8"};
      return {Status::Line, std::move(line), {}};
    }
    if (ended_) {
      if (pending_.empty()) return {Status::End, {}, {}};
      // The last line before the end, without its line feed.
      std::string line;
      line.swap(pending_);
      if (!is_valid_utf8(line)) return {Status::Failed, {}, "stream did not contain valid UTF-8"};
      return {Status::Line, std::move(line), {}};
    }
    std::string error;
    switch (fill(deadline, &error)) {
      case Fill::Data: break;
      case Fill::End: ended_ = true; break;
      case Fill::TimedOut: return {Status::TimedOut, {}, {}};
      case Fill::Failed: return {Status::Failed, {}, std::move(error)};
    }
  }
}

}  // namespace velmor

#include "Wav.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace VELMOR::ASIO {
namespace {

// RIFF and data chunk sizes sit at these offsets of the 44-byte header.
constexpr off_t kRiffSizeOffset = 4;
constexpr off_t kDataSizeOffset = 40;
constexpr std::size_t kHeaderBytes = 44;

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
bool writeAt(int fd, const unsigned char* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool WavWriter::open(const std::string& path, int channels, int sampleRate, Format format) {
  close();
  if (channels < 1 || sampleRate < 1) return false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  channels_ = channels;
  dataBytes_ = 0;
  const bool isFloat = format == Format::Float32;
  unsigned char h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, isFloat ? 3 : 1);
  put16(h + 22, static_cast<std::uint16_t>(channels));
  put32(h + 24, static_cast<std::uint32_t>(sampleRate));
  put32(h + 28, static_cast<std::uint32_t>(sampleRate * channels * 4));
  put16(h + 32, static_cast<std::uint16_t>(channels * 4));
  put16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, 0);
  if (!writeAt(fd_, h, sizeof h, 0)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void WavWriter::write(const void* interleaved, std::size_t frames) {
  if (fd_ < 0 || frames == 0) return;
  // Whole frames only, so that the data size always counts complete frames.
  const std::size_t frameBytes = static_cast<std::size_t>(channels_) * 4;
  if (!writeAt(fd_, static_cast<const unsigned char*>(interleaved), frames * frameBytes,
               static_cast<off_t>(kHeaderBytes + dataBytes_))) {
    return;
  }
  dataBytes_ += frames * frameBytes;
  updateSizes();
}

void WavWriter::updateSizes() {
  const std::uint64_t limit = 0xFFFFFFFFull - 36;
  const auto data = static_cast<std::uint32_t>(dataBytes_ > limit ? limit : dataBytes_);
  unsigned char b[4];
  put32(b, 36 + data);
  writeAt(fd_, b, 4, kRiffSizeOffset);
  put32(b, data);
  writeAt(fd_, b, 4, kDataSizeOffset);
}

void WavWriter::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool readWav(const std::string& path, WavData& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  // Read to the end in large pieces: a recording that is still being written is read as far as it
  // goes, its header (read first) never claiming more than what follows it.
  std::vector<unsigned char> bytes;
  std::vector<char> piece(1 << 16);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    bytes.insert(bytes.end(), piece.data(), piece.data() + in.gcount());
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint32_t size = get32(&bytes[pos + 4]);
    const std::size_t body = pos + 8;
    if (size > bytes.size() - body) {
      error = "truncated chunk";
      return false;
    }
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16) {
      format = get16(&bytes[body]);
      channels = get16(&bytes[body + 2]);
      rate = get32(&bytes[body + 4]);
      bits = get16(&bytes[body + 14]);
      if (format == 0xFFFE && size >= 26) format = get16(&bytes[body + 24]);  // extensible: sub-format code
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      if (channels < 1 || rate < 1 || rate > 1000000) {
        error = "missing or invalid format chunk";
        return false;
      }
      const int width = bits / 8;
      const bool supported =
          (format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && (bits == 32 || bits == 64));
      if (!supported) {
        error = "unsupported sample format";
        return false;
      }
      const std::size_t count = size / static_cast<std::size_t>(width);
      out.channels = channels;
      out.sampleRate = static_cast<int>(rate);
      out.samples.resize(count - count % static_cast<std::size_t>(channels));
      const unsigned char* p = &bytes[body];
      for (std::size_t i = 0; i < out.samples.size(); ++i, p += width) {
        float v = 0.0f;
        if (format == 3 && bits == 32) {
          std::memcpy(&v, p, 4);
        } else if (format == 3) {
          double d;
          std::memcpy(&d, p, 8);
          v = static_cast<float>(d);
        } else if (bits == 16) {
          v = static_cast<float>(static_cast<std::int16_t>(get16(p))) / 32768.0f;
        } else if (bits == 24) {
          const std::int32_t s = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (p[2] << 24)) >> 8;
          v = static_cast<float>(s) / 8388608.0f;
        } else {
          v = static_cast<float>(static_cast<std::int32_t>(get32(p))) / 2147483648.0f;
        }
        out.samples[i] = v;
      }
      return true;
    }
    pos = body + size + (size & 1);
  }
  error = "no data chunk";
  return false;
}

}  // namespace VELMOR::ASIO

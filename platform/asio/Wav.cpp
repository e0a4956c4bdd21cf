#include "Wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace VELMOR::ASIO {
namespace {

void put16(std::FILE* f, std::uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void put32(std::FILE* f, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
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
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  channels_ = channels;
  dataBytes_ = 0;
  const bool isFloat = format == Format::Float32;
  std::fwrite("RIFF", 1, 4, file_);
  put32(file_, 0);
  std::fwrite("WAVEfmt ", 1, 8, file_);
  put32(file_, 16);
  put16(file_, isFloat ? 3 : 1);
  put16(file_, static_cast<std::uint16_t>(channels));
  put32(file_, static_cast<std::uint32_t>(sampleRate));
  put32(file_, static_cast<std::uint32_t>(sampleRate * channels * 4));
  put16(file_, static_cast<std::uint16_t>(channels * 4));
  put16(file_, 32);
  std::fwrite("data", 1, 4, file_);
  put32(file_, 0);
  return true;
}

void WavWriter::write(const void* interleaved, std::size_t frames) {
  if (file_ == nullptr || frames == 0) return;
  const std::size_t bytes = frames * static_cast<std::size_t>(channels_) * 4;
  dataBytes_ += std::fwrite(interleaved, 1, bytes, file_);
}

void WavWriter::close() {
  if (file_ == nullptr) return;
  const std::uint64_t limit = 0xFFFFFFFFull - 36;
  const auto data = static_cast<std::uint32_t>(dataBytes_ > limit ? limit : dataBytes_);
  std::fseek(file_, 4, SEEK_SET);
  put32(file_, 36 + data);
  std::fseek(file_, 40, SEEK_SET);
  put32(file_, data);
  std::fclose(file_);
  file_ = nullptr;
}

bool readWav(const std::string& path, WavData& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
      const bool supported = (format == 1 && (bits == 16 || bits == 24 || bits == 32)) ||
                             (format == 3 && (bits == 32 || bits == 64));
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

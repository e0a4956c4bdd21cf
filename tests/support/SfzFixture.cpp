/*
 * Builds a WAV file in memory, chunk by chunk, and writes it in one go, then measures rendered
 * samples by pitch, level and onset. Each chunk is filled before its header is added, because the
 * header needs the finished size. The measuring functions stop at the end of the buffer even when
 * the range given to them reaches past it.
 */
#include "SfzFixture.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace VELMOR::TEST {
namespace {

// Lowest byte first, as RIFF requires, whatever the host's byte order.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

}  // namespace

void writeSineWav(const std::string& path, const SineWav& sine) {
  const auto frames = static_cast<std::uint32_t>(sine.seconds * sine.sampleRate);
  const auto channels = static_cast<std::uint16_t>(sine.channels);
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = sine.amplitude * std::sin(2.0 * M_PI * sine.frequency * i / sine.sampleRate);
    // The cast through int16_t keeps negative values defined: -0.5 becomes -16383 and is stored as
    // 0xC001.
    for (int c = 0; c < channels; ++c) put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
  }
  std::string fmt;
  put16(fmt, 1);
  put16(fmt, channels);
  put32(fmt, static_cast<std::uint32_t>(sine.sampleRate));
  // Bytes per second: 48000 Hz in mono gives 96000.
  put32(fmt, static_cast<std::uint32_t>(sine.sampleRate) * channels * 2);
  put16(fmt, static_cast<std::uint16_t>(channels * 2));
  put16(fmt, 16);
  std::string smpl;
  if (sine.loopStart >= 0 && sine.loopEnd > sine.loopStart) {
    // The fixed part of the smpl chunk: the sample period in nanoseconds (20833 at 48000 Hz), root
    // key 60 and one loop.
    for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(1e9 / sine.sampleRate), 60u, 0u, 0u, 0u, 1u, 0u}) {
      put32(smpl, v);
    }
    for (std::uint32_t v :
         {0u, 0u, static_cast<std::uint32_t>(sine.loopStart), static_cast<std::uint32_t>(sine.loopEnd), 0u, 0u}) {
      put32(smpl, v);
    }
  }
  std::string body = "WAVE";
  body += "fmt ";
  put32(body, static_cast<std::uint32_t>(fmt.size()));
  body += fmt;
  body += "data";
  put32(body, static_cast<std::uint32_t>(data.size()));
  body += data;
  if (!smpl.empty()) {
    body += "smpl";
    put32(body, static_cast<std::uint32_t>(smpl.size()));
    body += smpl;
  }
  std::string file = "RIFF";
  // The RIFF size leaves out its own eight bytes of header. No chunk needs a pad byte, since all
  // sizes are even.
  put32(file, static_cast<std::uint32_t>(body.size()));
  file += body;
  writeTextFile(path, file);
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

double measureFrequency(const std::vector<float>& s, std::size_t from, std::size_t to, double sampleRate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i) {
    if (s[i - 1] <= 0.0f && s[i] > 0.0f) {
      // Linear interpolation between the two samples: -0.25 followed by 0.75 crosses a quarter of
      // a sample after the first.
      const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // Crossings enclose one period fewer than their count: three of them spanning 200 samples at
  // 48000 Hz give 480 Hz.
  return (crossings - 1) * sampleRate / (last - first);
}

double rmsOf(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i, ++n) sum += static_cast<double>(s[i]) * s[i];
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

std::size_t firstSoundAt(const std::vector<float>& s, float threshold) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > threshold) return i;
  }
  return s.size();
}

}  // namespace VELMOR::TEST

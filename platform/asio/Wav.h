#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VELMOR::ASIO {

// A WAV file being written: 32-bit PCM or 32-bit float frames, interleaved.
// Every write() goes straight to the file and then sets the header's sizes to
// what the file holds, so a process killed mid-recording leaves a readable WAV
// of every frame written before.
class WavWriter {
 public:
  enum class Format { Pcm32, Float32 };
  WavWriter() = default;
  ~WavWriter() { close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, int channels, int sampleRate, Format format);
  // `frames` frames of `channels` 4-byte samples.
  void write(const void* interleaved, std::size_t frames);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  void updateSizes();

  int fd_ = -1;
  int channels_ = 0;
  std::uint64_t dataBytes_ = 0;
};

// A whole WAV file as float samples (PCM 16/24/32 or float 32/64), interleaved.
struct WavData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<float> samples;
  std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};
bool readWav(const std::string& path, WavData& out, std::string& error);

}  // namespace VELMOR::ASIO

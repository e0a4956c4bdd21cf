#pragma once

// Small SFZ instruments made by tests: sine WAV samples (optionally with a loop in
// a smpl chunk), text files beside them, and measurements of what gets rendered.

#include <cstddef>
#include <string>
#include <vector>

namespace VELMOR::TEST {

struct SineWav {
  double frequency = 440.0;
  double seconds = 0.5;
  int sampleRate = 48000;
  int channels = 1;
  double amplitude = 0.5;
  long loopStart = -1;  // frames; both set: a forward loop in the smpl chunk
  long loopEnd = -1;    // inclusive
};

// 16-bit PCM WAV; every channel carries the same sine.
void writeSineWav(const std::string& path, const SineWav& sine);
void writeTextFile(const std::string& path, const std::string& text);

// The frequency of a steady tone from its rising zero crossings in [from, to).
double measureFrequency(const std::vector<float>& s, std::size_t from, std::size_t to, double sampleRate);
double rmsOf(const std::vector<float>& s, std::size_t from, std::size_t to);
// Index of the first sample above `threshold` in magnitude; s.size() when none.
std::size_t firstSoundAt(const std::vector<float>& s, float threshold = 1e-6f);

}  // namespace VELMOR::TEST

#pragma once

// The decoded samples of one instrument, read once at load time with libsndfile and
// kept as planar float frames, each followed by kGuardFrames zero frames.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace VELMOR::SFZ {

struct Sample {
  std::string path;
  int channels = 0;  // 1 or 2
  double sampleRate = 0.0;
  std::int64_t frames = 0;
  bool hasLoop = false;  // the file's own loop (WAV smpl / AIFF markers)
  std::int64_t loopStart = 0;
  std::int64_t loopEnd = 0;  // inclusive
  std::vector<float> data;   // channel c starts at c * (frames + kGuardFrames)

  const float* channel(int c) const;
};

class SampleStore {
 public:
  // The index of the sample at `path`, decoding it on first use; -1 with `error`.
  int load(const std::string& path, std::string& error);
  std::size_t count() const { return samples_.size(); }
  const Sample& at(int index) const { return samples_[static_cast<std::size_t>(index)]; }
  void clear();

 private:
  std::vector<Sample> samples_;
  std::unordered_map<std::string, int> byPath_;
  std::uint64_t bytes_ = 0;
};

}  // namespace VELMOR::SFZ

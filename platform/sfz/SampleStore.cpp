/*
 * Turns sample paths into planar float audio held in memory and addressed by index.
 * SampleStore::load first looks for the path among those already decoded; otherwise decode opens
 * the file, checks its header against the limits, splits the channels and takes over a usable
 * loop. The running byte total goes into decode, so the memory limit covers the whole store and
 * not each file alone. Indexes stay valid until clear.
 */
#include "sfz/SampleStore.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "sfz/SfzFiles.h"
#include "sfz/SfzLimits.h"

namespace VELMOR::SFZ {
namespace {

struct SndFileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

bool decode(const std::string& path, Sample& out, std::uint64_t bytesSoFar, std::string& error) {
  const int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  SF_INFO info{};
  SNDFILE* raw = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (raw == nullptr) {
    error = sf_strerror(nullptr);
    ::close(fd);
    return false;
  }
  // From here on each return, early ones included, closes the file, and SF_TRUE above makes that
  // close the descriptor too.
  std::unique_ptr<SNDFILE, SndFileCloser> file(raw);
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
    error = "no audio frames";
    return false;
  }
  // Capping the frames before the size is computed keeps the products below far from overflow.
  if (info.frames > kMaxSampleFrames) {
    error = "longer than " + std::to_string(kMaxSampleFrames) + " frames";
    return false;
  }
  const int kept = std::min(info.channels, kMaxSampleChannels);
  // One channel's length in floats, guard included: 1000 stereo frames give a stride of 1004 and 2
  // * 1004 * 4 = 8032 bytes.
  const auto stride = static_cast<std::uint64_t>(info.frames + kGuardFrames);
  const std::uint64_t bytes = stride * static_cast<std::uint64_t>(kept) * sizeof(float);
  if (bytesSoFar + bytes > kMaxSampleBytes) {
    error = "the instrument's samples exceed " + std::to_string(kMaxSampleBytes) + " bytes";
    return false;
  }

  out.path = path;
  out.channels = kept;
  out.sampleRate = info.samplerate;
  // The zero fill also supplies the guard frames, which the copy loop never writes.
  out.data.assign(stride * static_cast<std::uint64_t>(kept), 0.0f);
  constexpr sf_count_t kChunk = 4096;
  // Sized for all channels of the file, since libsndfile delivers whole frames even when only the
  // first two are kept.
  std::vector<float> interleaved(static_cast<std::size_t>(kChunk * info.channels));
  sf_count_t done = 0;
  while (done < info.frames) {
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), std::min(kChunk, info.frames - done));
    if (got <= 0) break;  // a file shorter than its header says: keep what was there
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < kept; ++c) {
        out.data[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(done + i)] =
            interleaved[static_cast<std::size_t>(i * info.channels + c)];
      }
    }
    done += got;
  }
  if (done < 1) {
    error = "no audio frames could be decoded";
    return false;
  }
  out.frames = done;
  // Sample::channel derives its stride from frames, so a short read must repack: with 600 of 1000
  // frames decoded, channel 1 moves from 1004 to 604.
  if (done < info.frames) {
    // Keep the planar layout: each channel followed directly by its guard frames.
    const auto shortStride = static_cast<std::size_t>(done + kGuardFrames);
    std::vector<float> packed(shortStride * static_cast<std::size_t>(kept), 0.0f);
    for (int c = 0; c < kept; ++c) {
      std::copy_n(out.data.begin() + static_cast<std::ptrdiff_t>(static_cast<std::uint64_t>(c) * stride), done,
                  packed.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c) * shortStride));
    }
    out.data = std::move(packed);
  }

  SF_INSTRUMENT instrument{};
  if (sf_command(file.get(), SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)) == SF_TRUE &&
      instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE) {
    // libsndfile reports the loop end one past the last looped frame.
    const auto start = static_cast<std::int64_t>(instrument.loops[0].start);
    // Widened to signed before subtracting, so an end of 0 becomes -1 and fails the check below
    // instead of wrapping.
    const auto end = static_cast<std::int64_t>(instrument.loops[0].end) - 1;
    if (start >= 0 && end > start && end < out.frames) {
      out.hasLoop = true;
      out.loopStart = start;
      out.loopEnd = end;
    }
  }
  return true;
}

}  // namespace

// A channel past the last yields the last one, so a mono sample serves both sides. Needs at least
// one channel, which decode ensures.
const float* Sample::channel(int c) const {
  const int index = std::clamp(c, 0, channels - 1);
  return data.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(frames + kGuardFrames);
}

// Paths are compared as plain strings, so two spellings of one file are decoded twice. A failure
// changes nothing in the store and is not remembered. Adding a sample may move the others, so
// don't keep references from at() across calls.
int SampleStore::load(const std::string& path, std::string& error) {
  if (const auto it = byPath_.find(path); it != byPath_.end()) return it->second;
  Sample sample;
  if (!decode(path, sample, bytes_, error)) return -1;
  bytes_ += sample.data.size() * sizeof(float);
  samples_.push_back(std::move(sample));
  const int index = static_cast<int>(samples_.size() - 1);
  byPath_.emplace(path, index);
  return index;
}

void SampleStore::clear() {
  samples_.clear();
  byPath_.clear();
  bytes_ = 0;
}

}  // namespace VELMOR::SFZ

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VELMOR::ASIO {

// Turns device callbacks of any frame count into render calls of exactly one
// block. While the device delivers whole blocks they are rendered in place;
// once it delivers a part of one, the regrouper keeps one block of output in
// hand (one block more latency) and carries the rest of each callback over.
class BlockRegrouper {
 public:
  // Renders one block: `input` (nullptr without inputs) and `output` hold
  // blockFrames interleaved frames.
  using Render = void (*)(void* user, const float* input, float* output);

  // Allocates; not on the device thread.
  void prepare(std::int32_t blockFrames, int inputChannels, int outputChannels, Render render, void* user);
  // One device callback of `frames` interleaved frames; `input` may be nullptr.
  // Allocates nothing.
  void process(const float* input, float* output, std::size_t frames);
  bool carrying() const { return carrying_; }

 private:
  std::size_t block_ = 0;
  std::size_t inChannels_ = 0;
  std::size_t outChannels_ = 0;
  Render render_ = nullptr;
  void* user_ = nullptr;
  std::vector<float> gathered_;  // input of the block being gathered
  std::vector<float> rendered_;  // output of the block being handed out
  std::size_t pending_ = 0;      // frames of rendered_ not yet handed out
  std::size_t filled_ = 0;       // frames of gathered_ so far; pending_ + filled_ == block_ while carrying
  bool carrying_ = false;
};

}  // namespace VELMOR::ASIO

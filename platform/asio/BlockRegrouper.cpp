#include "BlockRegrouper.h"

#include <algorithm>
#include <cstring>

namespace VELMOR::ASIO {

void BlockRegrouper::prepare(std::int32_t blockFrames, int inputChannels, int outputChannels, Render render,
                             void* user) {
  block_ = static_cast<std::size_t>(std::max<std::int32_t>(blockFrames, 1));
  inChannels_ = static_cast<std::size_t>(std::max(inputChannels, 0));
  outChannels_ = static_cast<std::size_t>(std::max(outputChannels, 0));
  render_ = render;
  user_ = user;
  gathered_.assign(block_ * inChannels_, 0.0f);
  rendered_.assign(block_ * outChannels_, 0.0f);
  pending_ = 0;
  filled_ = 0;
  carrying_ = false;
}

void BlockRegrouper::process(const float* input, float* output, std::size_t frames) {
  if (render_ == nullptr) {
    if (output != nullptr) std::memset(output, 0, sizeof(float) * frames * outChannels_);
    return;
  }
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t left = frames - done;
    if (!carrying_) {
      if (left >= block_) {
        render_(user_, input != nullptr && inChannels_ > 0 ? input + done * inChannels_ : nullptr,
                output + done * outChannels_);
        done += block_;
        continue;
      }
      // Part of a block: start handing out one block of silence while the
      // input of the next block is gathered.
      carrying_ = true;
      std::fill(rendered_.begin(), rendered_.end(), 0.0f);
      pending_ = block_;
      filled_ = 0;
    }
    const std::size_t take = std::min(left, pending_);
    const std::size_t from = block_ - pending_;
    std::memcpy(output + done * outChannels_, rendered_.data() + from * outChannels_,
                sizeof(float) * take * outChannels_);
    if (inChannels_ > 0) {
      float* to = gathered_.data() + filled_ * inChannels_;
      if (input != nullptr)
        std::memcpy(to, input + done * inChannels_, sizeof(float) * take * inChannels_);
      else
        std::memset(to, 0, sizeof(float) * take * inChannels_);
    }
    pending_ -= take;
    filled_ += take;
    done += take;
    if (filled_ == block_) {
      render_(user_, inChannels_ > 0 ? gathered_.data() : nullptr, rendered_.data());
      pending_ = block_;
      filled_ = 0;
    }
  }
}

}  // namespace VELMOR::ASIO

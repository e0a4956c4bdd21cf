// Device callbacks of any size become render calls of exactly one block, in
// order, with nothing lost or read out of bounds.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "asio/BlockRegrouper.h"

using VELMOR::ASIO::BlockRegrouper;

namespace {

constexpr std::int32_t kBlock = 64;

// Output channel 0 repeats input channel 0, channel 1 its negation.
struct Echo {
  int renders = 0;
  static void render(void* self, const float* input, float* output) {
    auto* e = static_cast<Echo*>(self);
    ++e->renders;
    for (std::int32_t i = 0; i < kBlock; ++i) {
      const float x = input != nullptr ? input[i] : 0.0f;
      output[2 * i] = x;
      output[2 * i + 1] = -x;
    }
  }
};

}  // namespace

TEST(BlockRegrouper, AnyCallbackSizesKeepTheStreamInOrder) {
  struct Case {
    const char* name;
    std::vector<std::size_t> callbacks;
    std::size_t carryFrom;  // first frame handed out through the carry; SIZE_MAX: never
  };
  const Case cases[] = {
      {"whole blocks", {64, 64, 64, 64}, SIZE_MAX},
      {"several blocks at once", {256, 128, 64}, SIZE_MAX},
      {"halves", {32, 32, 32, 32, 32, 32}, 0},
      {"odd sizes", {1, 63, 64, 100, 28, 7, 250, 3}, 0},
      {"aligned, then a part", {64, 128, 65, 63, 64}, 256},
      {"empty callbacks", {0, 64, 0, 64, 0}, SIZE_MAX},
      {"one frame each", std::vector<std::size_t>(200, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Echo echo;
    BlockRegrouper regrouper;
    regrouper.prepare(kBlock, 1, 2, &Echo::render, &echo);
    const std::size_t total = std::accumulate(c.callbacks.begin(), c.callbacks.end(), std::size_t{0});
    std::vector<float> input(total);
    for (std::size_t i = 0; i < total; ++i) input[i] = static_cast<float>(i + 1);
    std::vector<float> output(total * 2, 99.0f);
    std::size_t at = 0;
    for (std::size_t frames : c.callbacks) {
      // Exactly-sized copies, so that a read or write past the callback's frames is caught.
      std::vector<float> in(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + frames));
      std::vector<float> out(frames * 2);
      regrouper.process(in.data(), out.data(), frames);
      std::copy(out.begin(), out.end(), output.begin() + static_cast<std::ptrdiff_t>(at * 2));
      at += frames;
    }
    // Before the carry the output is the input itself; from it on, one block later.
    for (std::size_t t = 0; t < total; ++t) {
      float want = input[t];
      if (t >= c.carryFrom) want = t < c.carryFrom + kBlock ? 0.0f : input[t - kBlock];
      ASSERT_EQ(output[2 * t], want) << "frame " << t;
      ASSERT_EQ(output[2 * t + 1], -want) << "frame " << t;
    }
    const std::size_t rendered =
        c.carryFrom == SIZE_MAX ? total / kBlock : (total - c.carryFrom) / kBlock + c.carryFrom / kBlock;
    EXPECT_EQ(static_cast<std::size_t>(echo.renders), rendered);
    EXPECT_EQ(regrouper.carrying(), c.carryFrom != SIZE_MAX);
  }
}

TEST(BlockRegrouper, WithoutInputOrRendererTheOutputIsSilence) {
  Echo echo;
  BlockRegrouper regrouper;
  regrouper.prepare(kBlock, 1, 2, &Echo::render, &echo);
  std::vector<float> out(100 * 2, 5.0f);
  regrouper.process(nullptr, out.data(), 100);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(echo.renders, 1);

  BlockRegrouper idle;
  idle.prepare(kBlock, 0, 2, nullptr, nullptr);
  std::fill(out.begin(), out.end(), 5.0f);
  idle.process(nullptr, out.data(), 100);
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

// The second backend over the audio library layer's null device (and PortAudio where it can list).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/devices/MiniaudioBackend.h"

using namespace AUDIO_PROCESSING;
namespace AUDIOLIB = VELMOR::AUDIOLIB;

namespace {

class ProbeClient final : public StreamClientIface {
 public:
  void process(const AudioBufferView& inputs, const AudioBufferView& outputs) override {
    inputChannels = inputs.channelCount();
    inputArray = inputs.channel(0) != nullptr;
    if (inputs.channelCount() > 0) firstInput = inputs.channel(0)[0];
    if (inputs.channelCount() > 1) secondInput = inputs.channel(1)[0];
    frames = outputs.frameCount();
    for (std::int32_t c = 0; c < outputs.channelCount(); ++c) {
      for (std::int32_t i = 0; i < outputs.frameCount(); ++i) outputs.channel(c)[i] = 0.7f;
    }
    ++calls;
  }
  std::atomic<int> calls{0};
  std::atomic<int> inputChannels{-1};
  std::atomic<bool> inputArray{true};
  std::atomic<float> firstInput{0.0f};
  std::atomic<float> secondInput{0.0f};
  std::atomic<int> frames{0};
};

bool waitCalls(const ProbeClient& client, int n) {
  for (int i = 0; i < 30000 && client.calls < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return client.calls >= n;
}

}  // namespace

TEST(MiniaudioBackend, ChannelMappingOnTheNullDevice) {
  struct Case {
    std::int32_t inputIndex, inputCount, outputIndex, outputCount;
    int inputChannels;
    float first, second;
    std::vector<float> outputFrame;  // one interleaved frame of the device
  };
  const Case cases[] = {
      {0, 2, 0, 2, 2, 0.1f, 0.2f, {0.7f, 0.7f}},
      {1, 2, 1, 1, 2, 0.2f, 0.3f, {0.0f, 0.7f}},
      {0, 0, 2, 2, 0, 0.0f, 0.0f, {0.0f, 0.0f, 0.7f, 0.7f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputIndex * 10 + c.outputIndex);
    MiniaudioBackend backend(AUDIOLIB::ContextKind::Null);
    ASSERT_TRUE(backend.initialize());
    ProbeClient client;
    StreamConfig config;
    config.inputIndex = c.inputIndex;
    config.inputCount = c.inputCount;
    config.outputIndex = c.outputIndex;
    config.outputCount = c.outputCount;
    ASSERT_TRUE(backend.open(config, &client));
    EXPECT_EQ(backend.sampleRate(), 0);
    EXPECT_EQ(backend.framesPerBuffer(), 0);
    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(waitCalls(client, 3));
    backend.stop();
    EXPECT_EQ(client.inputChannels, c.inputChannels);
    EXPECT_EQ(client.inputArray, c.inputChannels > 0);
    if (c.inputChannels > 0) {
      EXPECT_FLOAT_EQ(client.firstInput, c.first);
      EXPECT_FLOAT_EQ(client.secondInput, c.second);
    }
    EXPECT_EQ(client.frames, 64);
    const auto snapshot = AUDIOLIB::nullDeviceSnapshot();
    ASSERT_EQ(snapshot.playbackChannels, static_cast<int>(c.outputFrame.size()));
    for (std::size_t ch = 0; ch < c.outputFrame.size(); ++ch) {
      EXPECT_EQ(snapshot.lastOutput[ch], c.outputFrame[ch]) << "device channel " << ch;
    }
    backend.close();
    EXPECT_TRUE(backend.config() == StreamConfig{});
  }
}

TEST(MiniaudioBackend, RefusalsLeaveItInitialisedAndClosed) {
  MiniaudioBackend backend(AUDIOLIB::ContextKind::Null);
  StreamConfig config;
  EXPECT_FALSE(backend.open(config, nullptr));  // not initialised
  ASSERT_TRUE(backend.initialize());
  const auto capture = backend.listInputDevices();
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture[0].id.size(), 512u);
  EXPECT_EQ(capture[0].inputChannels, AUDIOLIB::kNullDeviceChannels);
  EXPECT_TRUE(capture[0].isDefault);
  EXPECT_EQ(backend.listOutputDevices()[0].outputChannels, AUDIOLIB::kNullDeviceChannels);

  struct Case {
    const char* what;
    StreamConfig config;
  };
  StreamConfig unknown;
  unknown.captureDeviceId = std::string(512, '0');
  StreamConfig tooWide;
  tooWide.captureDeviceId = capture[0].id;
  tooWide.inputIndex = 3;
  StreamConfig noFrames;
  noFrames.framesPerBuffer = 0;
  for (const Case& c :
       {Case{"unknown capture id", unknown}, Case{"too few channels", tooWide}, Case{"zero frames", noFrames}}) {
    EXPECT_FALSE(backend.open(c.config, nullptr)) << c.what;
    EXPECT_TRUE(backend.isInitialized()) << c.what;
    EXPECT_FALSE(backend.isOpen()) << c.what;
  }
  // A named device that exists opens, also without a client.
  StreamConfig named;
  named.captureDeviceId = capture[0].id;
  named.playbackDeviceId = backend.listOutputDevices()[0].id;
  ASSERT_TRUE(backend.open(named, nullptr));
  EXPECT_TRUE(backend.start());
  EXPECT_FALSE(backend.start());
  backend.shutdown();
  EXPECT_FALSE(backend.isInitialized());
  EXPECT_FALSE(backend.isOpen());
}

TEST(MiniaudioBackend, SystemDevicesCanBeListed) {
  MiniaudioBackend backend;
  if (!backend.initialize()) GTEST_SKIP() << "PortAudio could not be initialised here";
  for (const auto& d : backend.listOutputDevices()) {
    EXPECT_EQ(d.id.size(), 512u);
    EXPECT_GT(d.outputChannels, 0);
  }
  backend.shutdown();
}

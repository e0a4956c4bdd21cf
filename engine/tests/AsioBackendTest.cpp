// The ASIO backend over the simulated driver: open stages, conversions, faults, notifications.
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "AsioTestSupport.h"
#include "audio/devices/SampleConversion.h"
#include "audio/devices/Stream.h"
#include "asio/AsioHost.h"
#include "asio/Wav.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;
namespace ASIO = VELMOR::ASIO;

namespace {

// Writes a pattern into output 0 and keeps the first input samples it saw.
class PatternClient final : public StreamClientIface {
 public:
  explicit PatternClient(std::vector<float> pattern) : pattern_(std::move(pattern)) {}
  void process(const AudioBufferView& inputs, const AudioBufferView& outputs) override {
    ++calls;
    inputChannels = inputs.channelCount();
    inputHasArray = inputs.channel(0) != nullptr;
    // Samples are kept from the first block alone, because the input file starts there and later
    // blocks would overwrite them. The channel count is tested first, since channel 0 is null in a
    // view without inputs.
    if (calls == 1 && inputs.channelCount() > 0) {
      firstInputs.assign(inputs.channel(0), inputs.channel(0) + std::min<std::int32_t>(8, inputs.frameCount()));
    }
    // Samples after the pattern are left as they were handed over, so a test that reads 0 behind
    // the pattern also checks that the block arrived zeroed. The frame count bounds the loop for
    // blocks shorter than the pattern.
    for (std::size_t i = 0; i < pattern_.size() && static_cast<std::int32_t>(i) < outputs.frameCount(); ++i) {
      outputs.channel(0)[i] = pattern_[i];
    }
  }
  int calls = 0;
  // Starts at a value no view can report, as inputHasArray starts true, so the checks for a view
  // without inputs pass just when a block has really been processed.
  int inputChannels = -1;
  bool inputHasArray = true;
  std::vector<float> firstInputs;

 private:
  std::vector<float> pattern_;
};

// A file that cannot be opened gives an empty vector, which the size checks of the callers then
// report.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sample `frame` of channel 0 of a two-channel WAV of 4-byte samples, as raw bits.
template <typename T>
T recorded(const std::vector<unsigned char>& wav, std::size_t frame) {
  T v;
  // Skips the 44-byte header and 8 bytes per frame (two channels of 4 bytes), so frame 3 starts at
  // byte 68. The copy avoids reading a float or integer through a byte pointer. Nothing is
  // bounds-checked here: callers assert the file size first, and T must be 4 bytes wide.
  std::memcpy(&v, wav.data() + 44 + frame * 8, 4);
  return v;
}

}  // namespace

TEST(AsioBufferSize, RuleTable) {
  struct Case {
    std::int32_t wanted, min, max, preferred, granularity, expected;
  };
  // Granularity -1 means powers of two, so 100 becomes 128; with steps of 16 from 32 it becomes
  // 96. Requests outside the range end at its nearer limit: 3000 gives 2048 and 10 gives 64. A
  // request of 0 takes the driver's preferred size, 512 here, but falls back to the minimum when
  // that preference is itself below the range, as in the row that gives 32.
  const Case cases[] = {
      {100, 64, 2048, 256, -1, 128},   {256, 64, 2048, 256, -1, 256}, {0, 64, 2048, 512, -1, 512},
      {3000, 64, 2048, 256, -1, 2048}, {10, 64, 2048, 256, -1, 64},   {900, 48, 1000, 0, 0, 500},
      {100, 32, 1024, 0, 16, 96},      {5000, 32, 1024, 0, 16, 1024}, {0, 32, 1024, 0, 16, 32},
      {64, 64, 64, 64, 0, 64},         {-5, 128, 4096, -1, -1, 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsioBackend::chooseBufferSize(c.wanted, c.min, c.max, c.preferred, c.granularity), c.expected)
        << "wanted " << c.wanted << " range " << c.min << "-" << c.max << " granularity " << c.granularity;
  }
}

TEST(AsioSampleConversion, Int32BothWays) {
  // Full scale is 2 to the power 31, so 0.5 becomes 1073741824. Plain 1.0 would be one more than
  // the largest integer and has to saturate, while -1.0 fits exactly. NaN must become 0, because
  // converting it to an integer is undefined in C++.
  const float out[] = {1.0f, 1.5f, 0.5f, -1.0f, -3.0f, NAN, 0.0f, -0.5f};
  const std::int32_t expectedOut[] = {2147483647, 2147483647, 1073741824, INT32_MIN, INT32_MIN, 0, 0, -1073741824};
  std::int32_t ints[8];
  floatToInt32(out, ints, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ints[i], expectedOut[i]) << "sample " << i;

  // The largest integer comes back as exactly 1.0: a float has 24 significant bits, so 2147483647
  // rounds up to 2 to the power 31 before or after the scaling.
  const std::int32_t in[] = {INT32_MIN, 1073741824, 2147483647, 0};
  const float expectedIn[] = {-1.0f, 0.5f, 1.0f, 0.0f};
  float floats[4];
  int32ToFloat(in, floats, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(floats[i], expectedIn[i]) << "sample " << i;
}

// The whole path: WAV input -> driver half-buffers -> client -> driver -> recorded WAV.
TEST(AsioBackendStreaming, ConvertsThroughTheDriverForBothSampleTypes) {
  LogCapture log;
  for (const std::int32_t type : {ASIO::kSampleInt32LSB, ASIO::kSampleFloat32LSB}) {
    SCOPED_TRACE(type);
    // The driver's counters are shared by the whole process. Without the reset, the wait for one
    // buffer in the second pass would be met by the buffer of the first.
    ASIO::resetSimulatedDriverStats();
    ASIO::SimulatedDriverConfig config = simA();
    config.sampleType = type;
    // One block makes the results exact: the client is called once and the recording holds just 64
    // frames.
    config.maxBuffers = 1;
    config.recordPath = log.dir().file("out.wav");
    config.playPath = log.dir().file("in.wav");
    {
      // The writer lives in its own scope, so it is gone before the driver that plays the file is
      // set up.
      ASIO::WavWriter wav;
      ASSERT_TRUE(wav.open(config.playPath, 1, 48000, ASIO::WavWriter::Format::Pcm32));
      // Three mono frames at the extremes and at half scale. The block is longer than the file,
      // and the fourth sample checked below shows that the rest of it is silence.
      const std::int32_t frames[] = {INT32_MIN, 1073741824, 2147483647};
      wav.write(frames, 3);
    }
    auto backend = backendFor(config);
    // Two of the samples, 1.5 and -3, lie beyond full scale, which is where the two sample types
    // part: integers must clip and floats must not.
    PatternClient client({1.0f, 1.5f, 0.5f, -1.0f, -3.0f});
    StreamConfig request;
    request.asioDriverName = "Sim A";
    ASSERT_TRUE(backend->open(request, &client));
    ASSERT_TRUE(backend->start());
    ASSERT_TRUE(waitFor([] { return ASIO::simulatedDriverStats().buffers >= 1; }));
    backend->stop();
    backend->close();

    ASSERT_EQ(client.calls, 1);
    ASSERT_EQ(client.firstInputs.size(), 8u);
    EXPECT_EQ(client.firstInputs[0], -1.0f);
    EXPECT_EQ(client.firstInputs[1], 0.5f);
    EXPECT_EQ(client.firstInputs[2], 1.0f);
    EXPECT_EQ(client.firstInputs[3], 0.0f);

    const auto wav = fileBytes(config.recordPath);
    // Header plus 64 frames of two 4-byte channels, 556 bytes. It also guards the unchecked reads
    // that follow.
    ASSERT_EQ(wav.size(), 44u + 64u * 2u * 4u);
    if (type == ASIO::kSampleInt32LSB) {
      const std::int32_t expected[] = {2147483647, 2147483647, 1073741824, INT32_MIN, INT32_MIN, 0};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(recorded<std::int32_t>(wav, i), expected[i]) << "frame " << i;
    } else {
      // Float samples reach the driver unchanged, so 1.5 and -3 stay as the client wrote them. The
      // sixth value lies behind the pattern and shows the zeroed rest of the block.
      const float expected[] = {1.0f, 1.5f, 0.5f, -1.0f, -3.0f, 0.0f};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(recorded<float>(wav, i), expected[i]) << "frame " << i;
    }
  }
}

TEST(AsioBackendStreaming, NoInputsGivesAnEmptyInputViewAndNullClientIsSilent) {
  LogCapture log;
  ASIO::SimulatedDriverConfig config = simA();
  // The driver offers no inputs at all, yet the open must succeed, since outputs alone are enough
  // for a stream.
  config.inputs.clear();
  config.maxBuffers = 3;
  config.recordPath = log.dir().file("out.wav");
  auto backend = backendFor(config);
  PatternClient client({0.5f});
  StreamConfig request;
  request.asioDriverName = "Sim A";
  ASSERT_TRUE(backend->open(request, &client));
  ASIO::resetSimulatedDriverStats();
  ASSERT_TRUE(backend->start());
  ASSERT_TRUE(waitFor([] { return ASIO::simulatedDriverStats().buffers >= 3; }));
  backend->close();
  EXPECT_EQ(client.inputChannels, 0);
  EXPECT_FALSE(client.inputHasArray);

  // Without a client the driver is handed silence.
  ASIO::resetSimulatedDriverStats();
  // The same driver configuration is opened again, and the new recording replaces the first. The
  // size check below counts three blocks, not six, so the 0.5 samples of the client cannot be left
  // in the file.
  ASSERT_TRUE(backend->open(request, nullptr));
  ASSERT_TRUE(backend->start());
  ASSERT_TRUE(waitFor([] { return ASIO::simulatedDriverStats().buffers >= 3; }));
  backend->close();
  const auto wav = fileBytes(config.recordPath);
  ASSERT_EQ(wav.size(), 44u + 3u * 64u * 2u * 4u);
  // An assertion instead of an expectation, so a noisy recording reports its first wrong byte and
  // not up to 1536 of them.
  for (std::size_t i = 44; i < wav.size(); ++i) ASSERT_EQ(wav[i], 0) << "byte " << i;
}

// The clock file beside the recording ties its frames to the wall clock at every clock start.
TEST(AsioBackendStreaming, RecordingClockFileHasOneLinePerClockStart) {
  LogCapture log;
  ASIO::SimulatedDriverConfig config = simA();
  config.maxBuffers = 3;
  config.recordPath = log.dir().file("out.wav");
  auto backend = backendFor(config);
  PatternClient client({0.5f});
  StreamConfig request;
  request.asioDriverName = "Sim A";
  ASSERT_TRUE(backend->open(request, &client));
  // Two starts within one open: the recording goes on across the stop, while the driver's limit of
  // three blocks applies to each run.
  for (int run = 0; run < 2; ++run) {
    // Brings the shared counter back to 0, otherwise the second wait would be met at once by the
    // three blocks of the first run.
    ASIO::resetSimulatedDriverStats();
    ASSERT_TRUE(backend->start());
    ASSERT_TRUE(waitFor([] { return ASIO::simulatedDriverStats().buffers >= 3; }));
    backend->stop();
  }
  backend->close();
  std::ifstream in(config.recordPath + ".clock");
  // The first frame number starts at 99 because the expected value is 0, which has to come from
  // the file and not from the initial value.
  std::uint64_t frame0 = 99, frame1 = 0;
  std::int64_t ns0 = 0, ns1 = 0;
  // Each line holds a frame position and a time, so four numbers are two clock starts.
  ASSERT_TRUE(in >> frame0 >> ns0 >> frame1 >> ns1);
  EXPECT_EQ(frame0, 0u);
  EXPECT_EQ(frame1, 3u * 64u) << "the second start lands after the three buffers of the first";
  // The bound is 1.6 billion seconds after the Unix epoch, in nanoseconds. A clock that counts
  // from system start would stay far below it.
  EXPECT_GT(ns0, 1600000000LL * 1000000000LL) << "wall-clock nanoseconds";
  EXPECT_GE(ns1, ns0);
}

TEST(AsioBackendOpen, AdoptsWhatTheDriverGrantsAndListsChannels) {
  LogCapture log;
  ASIO::SimulatedDriverConfig config = simA();
  // The second input has neither a name nor the active flag, to show how the lists fill in the one
  // and pass on the other.
  config.inputs = {{"Guitar", 1, 0, true}, {"", 1, 0, false}};
  // The third output is a default entry without a name. The request takes two outputs, so this one
  // is listed without being opened.
  config.outputs.resize(3);
  auto backend = backendFor(config);
  // The lists are filled by an open, so they are empty before the first one.
  EXPECT_TRUE(backend->listInputChannels().empty());
  StreamConfig request;
  request.asioDriverName = "Sim A";
  request.sampleRate = 44100;
  request.framesPerBuffer = 100;
  ASSERT_TRUE(backend->open(request, nullptr));
  // The driver's rate wins: 44100 is refused, and the stream runs at 48000 instead of failing. The
  // block size is adapted in the same way, from 100 to 128.
  EXPECT_EQ(backend->sampleRate(), 48000);
  EXPECT_EQ(backend->framesPerBuffer(), 128);
  EXPECT_EQ(log.last("asio.sample_rate.unsupported"),
            nlohmann::json::parse(R"({"driverName":"Sim A","requested":44100})"));
  EXPECT_EQ(
      log.last("asio.open.done"),
      nlohmann::json::parse(
          R"({"driverName":"Sim A","effectiveSampleRate":48000,"effectiveFramesPerBuffer":128,"openedInputs":2,"openedOutputs":2})"));

  // A second open is refused and leaves the stream as it was.
  EXPECT_FALSE(backend->open(request, nullptr));
  EXPECT_EQ(log.last("asio.open.fail")["reason"], "backend not initialized or already open");
  EXPECT_TRUE(backend->isOpen());
  backend->close();
  EXPECT_EQ(backend->sampleRate(), 0);

  // The lists outlive the close.
  const auto inputs = backend->listInputChannels();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].name, "Guitar");
  EXPECT_EQ(inputs[0].group, 1);
  EXPECT_TRUE(inputs[0].isActive);
  // Channels without a name are numbered from 1, so index 1 becomes Input 2.
  EXPECT_EQ(inputs[1].name, "Input 2");
  EXPECT_FALSE(inputs[1].isActive);
  const auto outputs = backend->listOutputChannels();
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[2].name, "Output 3");
  // The lists cover the driver's channels, not the opened ones: the third output carries its
  // sample type although the stream uses two.
  EXPECT_EQ(outputs[2].sampleType, ASIO::kSampleInt32LSB);
}

TEST(AsioBackendOpen, ChannelSelectionChecks) {
  struct Case {
    std::int32_t inputIndex, inputCount, outputIndex, outputCount;
    const char* reason;  // nullptr: opens
    std::int32_t openedInputs;
  };
  // An input offset equal to the channel count opens with no inputs, while one beyond it is
  // refused. Outputs are stricter: offset 2 of two channels leaves nothing to play on, and the
  // open fails. Counts past the end are cut down, so offset 1 with a count of 5 gives one channel.
  const Case cases[] = {
      {2, 2, 0, 2, nullptr, 0},
      {3, 2, 0, 2, "offset out of range", 0},
      {0, 2, 2, 2, "no requested outputs", 0},
      {-1, 2, 0, 2, "negative offset", 0},
      {1, 5, 1, 5, nullptr, 1},
  };
  LogCapture log;
  auto backend = backendFor(simA());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputIndex);
    StreamConfig request;
    request.asioDriverName = "Sim A";
    request.inputIndex = c.inputIndex;
    request.inputCount = c.inputCount;
    request.outputIndex = c.outputIndex;
    request.outputCount = c.outputCount;
    const bool opened = backend->open(request, nullptr);
    EXPECT_EQ(opened, c.reason == nullptr);
    if (c.reason != nullptr) {
      EXPECT_EQ(log.last("asio.prepare_channels.fail")["reason"], c.reason);
      // Channels are checked after the driver is loaded, so a refusal at this stage has to unload
      // it again.
      EXPECT_FALSE(ASIO::hasCurrentDriver());
    } else {
      EXPECT_EQ(log.last("asio.open.done")["openedInputs"], c.openedInputs);
    }
    // Needed between cases that open, because a second open on an open stream would be refused for
    // that reason and hide the result of the selection check. After a refused open there is
    // nothing to close.
    backend->close();
  }

  // A used channel of a sample type the backend cannot stream.
  ASIO::SimulatedDriverConfig odd = simA();
  // The odd type sits on the second output, so the failure must name channel 1. That channel
  // matters because the request uses both outputs.
  odd.outputs[1].sampleType = 17;
  auto oddBackend = backendFor(odd);
  StreamConfig request;
  request.asioDriverName = "Sim A";
  EXPECT_FALSE(oddBackend->open(request, nullptr));
  EXPECT_EQ(
      log.last("asio.prepare_channels.fail"),
      nlohmann::json::parse(R"({"driverName":"Sim A","stage":"output sample type","channel":1,"sampleType":17})"));
  EXPECT_EQ(log.last("asio.open.fail")["stage"], "prepareChannelInfos");
  EXPECT_FALSE(ASIO::hasCurrentDriver());
}

// Every call into the driver fails once, in turn: the open either survives it
// (where the backend only logs) or fails at the right stage with the driver
// unloaded and the backend's configuration as it was.
TEST(AsioBackendFaults, EachDriverCallFailsInTurn) {
  struct Case {
    int call;
    const char* name;
    std::vector<std::string> errors;  // error events in order
    bool opens;
    bool starts;
  };
  // Calls are numbered from 1 in the order of the trace below. The channel queries 6 to 9 fill the
  // lists and 10 to 13 prepare the stream, so the same function may fail quietly in the first
  // group but ends the open in the second. The table tests the first and last call of both groups.
  const std::vector<Case> cases = {
      {1, "init", {"asio.init_driver.fail", "asio.open.fail"}, false, false},
      {2, "getChannels", {"asio.query_capabilities.fail", "asio.open.fail"}, false, false},
      {3, "getBufferSize", {"asio.query_capabilities.fail", "asio.open.fail"}, false, false},
      {4, "canSampleRate", {"asio.sample_rate.unsupported"}, true, true},
      {5, "setSampleRate", {"asio.sample_rate.apply_fail"}, true, true},
      {6, "getChannelInfo", {}, true, true},
      {9, "getChannelInfo", {}, true, true},
      {10, "getChannelInfo", {"asio.prepare_channels.fail", "asio.open.fail"}, false, false},
      {13, "getChannelInfo", {"asio.prepare_channels.fail", "asio.open.fail"}, false, false},
      {14, "createBuffers", {"asio.create_buffers.fail", "asio.open.fail"}, false, false},
      {15, "start", {"asio.start.fail"}, true, false},
      {16, "stop", {"asio.stop.fail"}, true, true},
      {17, "disposeBuffers", {}, true, true},
  };
  const std::vector<std::string> calls = {
      "init",           "getChannels",    "getBufferSize",  "canSampleRate",  "setSampleRate",  "getChannelInfo",
      "getChannelInfo", "getChannelInfo", "getChannelInfo", "getChannelInfo", "getChannelInfo", "getChannelInfo",
      "getChannelInfo", "createBuffers",  "start",          "stop",           "disposeBuffers"};
  {
    LogCapture log;
    auto backend = backendFor(simA());
    StreamConfig request;
    request.asioDriverName = "Sim A";
    ASSERT_TRUE(backend->open(request, nullptr));
    ASSERT_TRUE(backend->start());
    backend->stop();
    backend->close();
    // Checks the numbering the table depends on. When the backend gains, loses or reorders a
    // driver call, this comparison fails first and both lists need the change.
    EXPECT_EQ(ASIO::simulatedCallTrace(), calls);
    EXPECT_TRUE(log.events("error").empty());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.call) + " " + c.name);
    LogCapture log;
    ASIO::SimulatedDriverConfig config = simA();
    config.failAtCall = c.call;
    auto backend = backendFor(config);
    StreamConfig request;
    request.asioDriverName = "Sim A";
    // A copy taken before the open, to show below that a failed open puts nothing of the request
    // into the backend's configuration.
    const StreamConfig before = backend->config();
    const bool opened = backend->open(request, nullptr);
    EXPECT_EQ(opened, c.opens);
    if (!opened) {
      EXPECT_FALSE(ASIO::hasCurrentDriver());
      // Stronger than having no current driver: the driver object itself must be destroyed, not
      // just forgotten.
      EXPECT_EQ(ASIO::simulatedDriverStats().liveDrivers, 0);
      EXPECT_FALSE(backend->isOpen());
      EXPECT_TRUE(backend->config() == before);
      const auto fail = log.last("asio.open.fail");
      EXPECT_TRUE(fail.contains("stage"));
    } else {
      // A failing start leaves the stream open, so the stop and close that follow must still
      // unload the driver. The same holds when the stop itself fails, as in case 16.
      EXPECT_EQ(backend->start(), c.starts);
      backend->stop();
      backend->close();
      EXPECT_FALSE(ASIO::hasCurrentDriver());
    }
    // Compares the whole list, so an additional error or a changed order fails too. The failed
    // disposal in case 17 is expected to log no error.
    EXPECT_EQ(log.events("error"), c.errors);
    const auto trace = ASIO::simulatedCallTrace();
    // A shorter trace means that the call meant to fail was not reached; stopping here also keeps
    // the index below within the trace.
    ASSERT_GE(trace.size(), static_cast<std::size_t>(c.call));
    EXPECT_EQ(trace[static_cast<std::size_t>(c.call - 1)], c.name);
  }

  // A driver the list cannot load.
  LogCapture log;
  auto backend = backendFor(simA());
  StreamConfig request;
  // Loading by name fails before any call into a driver, so the stage is loadDriver and no driver
  // call number applies.
  request.asioDriverName = "Nope";
  EXPECT_FALSE(backend->open(request, nullptr));
  EXPECT_EQ(log.events("error"), (std::vector<std::string>{"asio.load_driver.fail", "asio.open.fail"}));
  EXPECT_EQ(log.last("asio.open.fail"), nlohmann::json::parse(R"({"driverName":"Nope","stage":"loadDriver"})"));
}

// A client that does not return from its block (a plug-in stuck in process):
// stop answers within its bound and the stream is left behind, driver, thread
// and blocks untouched; when the block does return, nothing it uses has gone,
// and another driver opens on the same backend.
TEST(AsioBackendFaults, AStuckBlockLeavesTheStreamBehindInsteadOfHanging) {
  class Stuck final : public StreamClientIface {
   public:
    void process(const AudioBufferView&, const AudioBufferView&) override {
      // Just the first block gets stuck. The exchange marks the entry and tests it in one step,
      // and later blocks return at once.
      if (entered.exchange(true)) return;
      gate.wait();
      returned = true;
    }
    // These flags are written on the driver's thread and polled from the test's thread, hence
    // atomic.
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::shared_future<void> gate;
  };
  LogCapture log;
  ASIO::SimulatedDriverConfig config = simA();
  config.maxBuffers = 0;
  auto backend = backendFor(config);
  std::promise<void> release;
  Stuck stuck;
  // The gate is set before the open, so the driver's thread finds it ready and nobody writes it
  // while blocks run.
  stuck.gate = release.get_future().share();
  StreamConfig request;
  request.asioDriverName = "Sim A";
  ASSERT_TRUE(backend->open(request, &stuck));
  ASSERT_TRUE(backend->start());
  ASSERT_TRUE(waitFor([&] { return stuck.entered.load(); }));
  // Stuck for a second, it is reported while the stream still counts as started.
  ASSERT_TRUE(waitFor([&] { return !backend->stallText().empty(); }));
  EXPECT_NE(backend->stallText().find("has not returned from a block"), std::string::npos);
  EXPECT_TRUE(backend->isStarted());

  // The block is still waiting at the gate, so this returns through its time limit and not because
  // the client finished.
  backend->stop();
  EXPECT_FALSE(backend->isStarted());
  EXPECT_FALSE(backend->isOpen());
  EXPECT_NE(backend->stallText().find("the stream was left behind"), std::string::npos) << backend->stallText();
  EXPECT_EQ(log.last("asio.stream.left_behind")["driverName"], "Sim A");
  EXPECT_FALSE(ASIO::hasCurrentDriver());  // forgotten, not destroyed
  backend->close();
  // Proves that neither stop nor close waited for the block: the gate is still closed at this
  // point.
  EXPECT_FALSE(stuck.returned.load());

  release.set_value();
  // The abandoned block uses the gate and the flags of this test, so the test has to see it return
  // before those go out of scope.
  ASSERT_TRUE(waitFor([&] { return stuck.returned.load(); }));
  // The backend's own state is whole: a new stream opens (the engine refuses to,
  // since its callback may still be in use; the backend does not know that).
  PatternClient client({0.5f});
  ASSERT_TRUE(backend->open(request, &client));
  // The counter is not reset in this test, so progress is measured from its present value: the
  // wait needs at least three further blocks.
  const std::int64_t before = ASIO::simulatedDriverStats().buffers;
  ASSERT_TRUE(backend->start());
  ASSERT_TRUE(waitFor([&] { return ASIO::simulatedDriverStats().buffers > before + 2; }));
  backend->stop();
  // The driver's counter does not tell which client was served, so this shows that the new
  // stream's blocks reach the new client. The plain integer is read after the stop, when the
  // stream no longer calls it.
  EXPECT_GT(client.calls, 0);
  backend->close();
  // The report outlives the new stream's open and close: a later success does not erase that a
  // stream was left behind.
  EXPECT_NE(backend->stallText().find("the stream was left behind"), std::string::npos);
}

TEST(AsioBackendOpen, EmptyNameAndCloseOfNothing) {
  LogCapture log;
  auto backend = backendFor(simA());
  StreamConfig request;
  EXPECT_FALSE(backend->open(request, nullptr));
  // An empty name is refused straight after the start event, before any attempt to load a driver.
  EXPECT_EQ(log.events(), (std::vector<std::string>{"asio.open.start", "asio.open.fail"}));
  EXPECT_EQ(log.last("asio.open.fail"), nlohmann::json::parse(R"({"reason":"empty driver name"})"));
  // Clears the events of the refused open, so the count at the end covers the close and the stop
  // alone.
  log.clear();
  backend->close();
  EXPECT_EQ(log.last("asio.close.start"),
            nlohmann::json::parse(R"({"driverName":"","started":false,"buffersCreated":false})"));
  EXPECT_EQ(log.last("asio.close.done"), nlohmann::json::object());
  backend->stop();
  // Two events are the start and end of the close; stopping a stream that is not open logs
  // nothing.
  EXPECT_EQ(log.events().size(), 2u);
}

TEST(AsioBackendMessages, AnswerTableAndReopenMark) {
  struct Case {
    std::int32_t selector, value, answer;
    bool reopen;
  };
  // The first rows ask whether a message is supported. Buffer size changes are declined both there
  // and when they are sent, and on their own they do not disturb the stream. Reset and resync are
  // accepted and mark the stream for a reopen, and an unknown selector such as 42 gets 0.
  const Case cases[] = {
      {ASIO::kSelectorSupported, ASIO::kResetRequest, 1, false},
      {ASIO::kSelectorSupported, ASIO::kBufferSizeChange, 0, false},
      {ASIO::kSelectorSupported, ASIO::kSupportsTimeInfo, 1, false},
      {ASIO::kEngineVersion, 0, 2, false},
      {ASIO::kResetRequest, 0, 1, true},
      {ASIO::kBufferSizeChange, 256, 0, false},
      {ASIO::kResyncRequest, 0, 1, true},
      {ASIO::kLatenciesChanged, 0, 1, false},
      {ASIO::kSupportsTimeInfo, 0, 0, false},
      {ASIO::kSupportsTimeCode, 0, 0, false},
      {42, 0, 0, false},
  };
  LogCapture log;
  auto backend = backendFor(simA());
  StreamConfig request;
  request.asioDriverName = "Sim A";
  ASSERT_TRUE(backend->open(request, nullptr));
  ASSERT_TRUE(backend->start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    // The function is static and gets no stream, so it acts on the backend that is active at the
    // time. That is why the table runs with a started stream.
    EXPECT_EQ(AsioBackend::asioMessage(c.selector, c.value, nullptr, nullptr), c.answer);
    EXPECT_EQ(backend->isOpen(), !c.reopen);
    EXPECT_EQ(backend->isStarted(), !c.reopen);
    if (c.reopen) {
      // A marked stream cannot simply be started again; it has to be opened first.
      EXPECT_FALSE(backend->start());
      log.clear();
      // Succeeds without a close before it, whereas a second open of a stream that is not marked
      // is refused.
      ASSERT_TRUE(backend->open(request, nullptr));
      // Index 1 is the event right after asio.open.start, which holds because the log was cleared
      // just before.
      EXPECT_EQ(log.events()[1], "asio.open.reopen");
      ASSERT_TRUE(backend->start());
    }
  }
  backend->close();
  // Without an active backend a message changes nothing.
  EXPECT_EQ(AsioBackend::asioMessage(ASIO::kResetRequest, 0, nullptr, nullptr), 1);
  EXPECT_FALSE(backend->isOpen());
}

// Messages the running driver sends itself, each ending with a stream that reports
// itself neither open nor started until it is opened again.
TEST(AsioBackendMessages, DriverSentRequestsStopTheStreamForAReopen) {
  struct Case {
    const char* what;
    ASIO::SimulatedMessage message;
    std::int32_t answer;
    const char* reason;
  };
  // A message holds the number of blocks before it is sent, the selector, the value and a sample
  // rate; selector 0 stands for a rate change. The buffer size change is answered with 0, yet the
  // stream ends up marked with the reason of a reset request.
  const Case cases[] = {
      {"buffer size change", {3, ASIO::kBufferSizeChange, 256, 0.0}, 0, "reset request"},
      {"reset", {3, ASIO::kResetRequest, 0, 0.0}, 1, "reset request"},
      {"resync", {3, ASIO::kResyncRequest, 0, 0.0}, 1, "resync request"},
      {"rate change", {3, 0, 0, 96000.0}, 1, "sample rate change"},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASIO::resetSimulatedDriverStats();
    ASIO::SimulatedDriverConfig config = simA();
    config.maxBuffers = 0;
    config.messages = {c.message};
    auto backend = backendFor(config);
    StreamConfig request;
    request.asioDriverName = "Sim A";
    ASSERT_TRUE(backend->open(request, nullptr));
    ASSERT_TRUE(backend->start());
    ASSERT_TRUE(waitFor([] { return ASIO::simulatedDriverStats().messagesSent >= 1; }));
    // The driver records the answer it got, so this checks the path through its callbacks and not
    // a direct call as in the table above.
    EXPECT_EQ(ASIO::simulatedDriverStats().lastMessageAnswer, c.answer);
    EXPECT_FALSE(backend->isStarted());
    EXPECT_FALSE(backend->isOpen());
    if (c.message.selector == 0) {
      // The rate reported by the driver is visible at once, before the stream is opened again.
      EXPECT_EQ(backend->currentSampleRate(), 96000.0);
    }
    ASSERT_TRUE(backend->open(request, nullptr));
    EXPECT_EQ(log.last("asio.open.reopen")["reason"], c.reason);
    // Checked before the start, while no blocks run that could bring another message.
    EXPECT_TRUE(backend->isOpen());
    EXPECT_TRUE(backend->start());
    backend->close();
  }
}

TEST(StreamWithoutBackend, AnswersNeutrally) {
  Stream stream(2);
  // The later calls are made although this failed, so they must give their neutral answers (false,
  // 0 or an empty list) without a backend behind them.
  EXPECT_FALSE(stream.initialize());
  StreamConfig config;
  config.asioDriverName = "Sim A";
  EXPECT_FALSE(stream.open(config, nullptr));
  EXPECT_FALSE(stream.start());
  EXPECT_EQ(stream.sampleRate(), 0);
  EXPECT_EQ(stream.framesPerBuffer(), 0);
  EXPECT_TRUE(stream.listInputDevices().empty());
  EXPECT_TRUE(stream.listOutputChannels().empty());
  stream.close();
  stream.shutdown();
}

TEST(AudioBufferView, EdgeCases) {
  float a[2] = {1.0f, 2.0f};
  float b[2] = {3.0f, 4.0f};
  float* both[2] = {a, b};
  float* oneMissing[2] = {a, nullptr};
  const AudioBufferView view(both, 2, 2);
  EXPECT_EQ(view.channel(-1), nullptr);
  EXPECT_EQ(view.channel(2), nullptr);
  EXPECT_EQ(AudioBufferView(nullptr, 0, 2).channel(0), nullptr);
  // One missing channel makes the gain do nothing at all: the sample of the present channel stays
  // 1.0 instead of becoming 0.5.
  AudioBufferView(oneMissing, 2, 2).applyGain(0.5f);
  EXPECT_EQ(a[0], 1.0f);
  // With a frame count of 0 there is nothing to clear, even though the channel pointers are valid.
  AudioBufferView(both, 2, 0).clear();
  EXPECT_EQ(b[1], 4.0f);
  // Scales the second channel alone: 4 becomes 2 there, while the 2 in the first channel stays.
  view.applyChannelGain(1, 0.5f);
  EXPECT_EQ(b[1], 2.0f);
  EXPECT_EQ(a[1], 2.0f);
  view.clear();
  // The samples were 1, 2, 1.5 and 2 before the clear. None was negative, so a sum of 0 cannot
  // come from values cancelling out.
  EXPECT_EQ(a[0] + a[1] + b[0] + b[1], 0.0f);
}

TEST(SimulatedDriverFixture, BadFixturesAreRefusedWithAReason) {
  // Each text breaks one rule, and the reason is compared word for word, so changing a message in
  // the parser means changing it here.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "fixture is not a JSON object"},
      {R"({"inputs":2})", "fixture needs a name"},
      {R"({"name":"X","clock":"slow"})", "clock must be realtime or fast"},
      {R"({"name":"X","sampleType":"Int16"})", "bad sampleType"},
      {R"({"name":"X","inputs":-1})", "inputs must be 0-256"},
      {R"({"name":"X","messages":[{"selector":"explode"}]})", "each message needs a known selector"},
  };
  for (const auto& [text, reason] : cases) {
    ASIO::SimulatedDriverConfig config;
    std::string error;
    EXPECT_FALSE(ASIO::parseSimulatedDriverConfig(text, "/base", config, error)) << text;
    EXPECT_EQ(error, reason) << text;
  }
  ASIO::SimulatedDriverConfig config;
  std::string error;
  ASSERT_TRUE(ASIO::parseSimulatedDriverConfig(
      R"({"name":"Y","outputs":["A",{"name":"B","group":2,"sampleType":"Float32"}],"record":"o.wav","play":"/abs/i.wav",
          "messages":[{"afterBuffers":9,"selector":"resyncRequest"},{"afterBuffers":2,"selector":4,"value":128}]})",
      "/base", config, error))
      << error;
  // The fixture gives no inputs, so this pins the default of two.
  EXPECT_EQ(config.inputs.size(), 2u);
  ASSERT_EQ(config.outputs.size(), 2u);
  EXPECT_EQ(config.outputs[1].group, 2);
  // An output may be a plain name or an object, and the object's sample type applies to that
  // channel.
  EXPECT_EQ(config.outputs[1].sampleType, ASIO::kSampleFloat32LSB);
  // A relative path is resolved against the base folder passed in, while an absolute one is kept.
  EXPECT_EQ(config.recordPath, "/base/o.wav");
  EXPECT_EQ(config.playPath, "/abs/i.wav");
  ASSERT_EQ(config.messages.size(), 2u);
  // The message due after 2 blocks comes before the one due after 9, although the text lists them
  // the other way round. It also shows that a selector may be given as a number, here 4, as well
  // as by name.
  EXPECT_EQ(config.messages[0].selector, ASIO::kBufferSizeChange);  // in the order they are due
}

// The driver commands of the platform adapter against simulated drivers from fixture files.
#include <fstream>
#include <sstream>

#include "AsioTestSupport.h"
#include "audio/devices/LinuxPlatformAdapter.h"
#include "asio/AsioHost.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::TEST;

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// System audio and JACK (built in), then Sim A, then Sim B, then a driver that fails its first call.
class DriverCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(fixtures.file("a.json"), R"({"name":"Sim A","inputs":["In L","In R"],"outputs":["Out L","Out R"],
      "buffer":{"min":64,"max":2048,"preferred":256,"granularity":-1},"sampleRates":[48000],"clock":"fast","maxBuffers":2})");
    writeText(fixtures.file("b.json"), R"({"name":"Sim B","inputs":4,"outputs":4,"clock":"fast","maxBuffers":2})");
    writeText(fixtures.file("broken.json"), R"({"name":"Sim Broken","failAtCall":1})");
    ::setenv("VELMOR_ASIO_DRIVERS",
             (fixtures.file("a.json") + ":" + fixtures.file("b.json") + ":" + fixtures.file("broken.json") + ":" +
              fixtures.file("missing.json"))
                 .c_str(),
             1);
    stream = std::make_unique<Stream>(kAsioBackend);
    stream->initialize();
    ::unsetenv("VELMOR_ASIO_DRIVERS");
  }
  void TearDown() override { stream->shutdown(); }

  nlohmann::json ok(const IPC::CommandResult& r) {
    EXPECT_TRUE(r.ok) << r.error.message;
    return nlohmann::json::parse(r.payload);
  }

  LogCapture log;
  TempDir fixtures;
  std::unique_ptr<Stream> stream;
  StreamConfig config;
  LinuxPlatformAdapter adapter;
};

}  // namespace

TEST_F(DriverCommands, ListsBuiltInAndFixtureDrivers) {
  const auto reply = ok(adapter.getDriversInfo("engine.get_drivers_info", *stream));
  EXPECT_EQ(reply.dump(), nlohmann::json::parse(R"({"drivers":[
      {"index":0,"name":"System audio","id":"System audio","channels":0,"isDefault":false},
      {"index":1,"name":"JACK","id":"JACK","channels":0,"isDefault":false},
      {"index":2,"name":"Sim A","id":"Sim A","channels":0,"isDefault":false},
      {"index":3,"name":"Sim B","id":"Sim B","channels":0,"isDefault":false},
      {"index":4,"name":"Sim Broken","id":"Sim Broken","channels":0,"isDefault":false}]})")
                              .dump());
  EXPECT_EQ(adapter.getDriversInfo("engine.list_asio", *stream).payload,
            adapter.getDriversInfo("engine.get_drivers_info", *stream).payload);
  EXPECT_EQ(log.last("asio.enumerate_drivers.done")["count"], 5);
  // The fixture that does not exist is reported, not listed.
  ASSERT_EQ(VELMOR::ASIO::driverListProblems().size(), 1u);
  EXPECT_NE(VELMOR::ASIO::driverListProblems()[0].find("missing.json"), std::string::npos);
}

// The optional fields apply in a fixed order, whatever their order in the payload.
TEST_F(DriverCommands, ApplyDriverConfigFieldOrder) {
  struct Case {
    const char* payload;
    std::int32_t inputIndex, inputCount, outputIndex, outputCount, sampleRate, frames;
  };
  const Case cases[] = {
      {R"({"driverIndex":2})", 0, 2, 0, 2, 48000, 64},
      {R"({"driverIndex":2,"inputIndex":3,"inputCount":0})", 3, 1, 0, 2, 48000, 64},
      {R"({"inputCount":3,"driverIndex":2,"inputIndex":5})", 5, 3, 0, 2, 48000, 64},
      {R"({"driverIndex":2,"outputIndex":4,"outputCount":1})", 0, 2, 4, 2, 48000, 64},
      {R"({"outputCount":6,"driverIndex":2,"outputIndex":1})", 0, 2, 1, 6, 48000, 64},
      {R"({"driverIndex":2,"sampleRate":0,"bufferSize":0})", 0, 2, 0, 2, 48000, 64},
      {R"({"driverIndex":2,"sampleRate":44100,"bufferSize":100})", 0, 2, 0, 2, 44100, 100},
      {R"({"driverIndex":2,"sampleRate":"44100","inputIndex":-1})", 0, 2, 0, 2, 48000, 64},
      // Another driver resets the selection before the fields apply.
      {R"({"driverIndex":3})", 0, 1, 0, 2, 48000, 64},
      {R"({"driverIndex":3,"inputCount":4})", 0, 4, 0, 2, 48000, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    config = StreamConfig{};
    config.asioDriverName = "Sim A";
    const auto reply = ok(adapter.applyDriverConfig(c.payload, *stream, config));
    EXPECT_EQ(config.inputIndex, c.inputIndex);
    EXPECT_EQ(config.inputCount, c.inputCount);
    EXPECT_EQ(config.outputIndex, c.outputIndex);
    EXPECT_EQ(config.outputCount, c.outputCount);
    EXPECT_EQ(config.sampleRate, c.sampleRate);
    EXPECT_EQ(config.framesPerBuffer, c.frames);
    EXPECT_EQ(reply["driverName"], config.asioDriverName);
    EXPECT_EQ(reply["bufferSize"], c.frames);
  }
  // The reply's keys in their fixed order.
  config = StreamConfig{};
  EXPECT_EQ(
      adapter.applyDriverConfig(R"({"driverIndex":2})", *stream, config).payload,
      R"({"driverIndex":2,"driverName":"Sim A","inputIndex":0,"outputIndex":0,"sampleRate":48000,"bufferSize":64})");
}

// Devices go by name: a new one starts its side's channels over, a new driver starts on its default
// devices, and a name that is not text is refused before anything changes.
TEST_F(DriverCommands, ApplyTakesDevicesByName) {
  ok(adapter.applyDriverConfig(R"({"driverIndex":3,"inputIndex":2,"outputIndex":2})", *stream, config));
  struct Case {
    const char* payload;
    const char* outputDevice;
    const char* inputDevice;
    std::int32_t inputIndex, outputIndex;
  };
  const Case cases[] = {
      {R"({"driverIndex":3,"outputDevice":"USB"})", "USB", "", 2, 0},
      {R"({"driverIndex":3,"outputDevice":"USB","outputIndex":2})", "USB", "", 2, 2},
      {R"({"driverIndex":3,"inputDevice":"Mic \"2\""})", "USB", "Mic \"2\"", 0, 2},
      {R"({"driverIndex":3,"inputIndex":1})", "USB", "Mic \"2\"", 1, 2},
      {R"({"driverIndex":3,"outputDevice":""})", "", "Mic \"2\"", 1, 0},
      {R"({"driverIndex":2,"inputIndex":1})", "", "", 1, 0},
      {R"({"driverIndex":3,"outputDevice":"USB","inputDevice":"Mic"})", "USB", "Mic", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto reply = ok(adapter.applyDriverConfig(c.payload, *stream, config));
    EXPECT_EQ(config.outputDeviceName, c.outputDevice);
    EXPECT_EQ(config.inputDeviceName, c.inputDevice);
    EXPECT_EQ(config.inputIndex, c.inputIndex);
    EXPECT_EQ(config.outputIndex, c.outputIndex);
    EXPECT_EQ(reply.value("outputDevice", ""), c.outputDevice);
    EXPECT_EQ(reply.value("inputDevice", ""), c.inputDevice);
  }
  EXPECT_EQ(
      adapter.applyDriverConfig(R"({"driverIndex":3,"inputDevice":"Mic","outputDevice":"USB"})", *stream, config)
          .payload,
      R"({"driverIndex":3,"driverName":"Sim B","inputIndex":0,"outputIndex":0,"sampleRate":48000,"bufferSize":64,)"
      R"("outputDevice":"USB","inputDevice":"Mic"})");
  const StreamConfig before = config;
  const std::string tooLong(513, 'x');
  for (const std::string& payload :
       {std::string(R"({"driverIndex":2,"outputDevice":7})"), std::string(R"({"driverIndex":2,"inputDevice":null})"),
        R"({"driverIndex":2,"inputDevice":")" + tooLong + "\"}"}) {
    const auto refusal = adapter.applyDriverConfig(payload, *stream, config);
    EXPECT_FALSE(refusal.ok) << payload;
    EXPECT_EQ(refusal.error.code, "INVALID_ARGUMENT");
    EXPECT_TRUE(config == before) << payload;
  }
  EXPECT_EQ(
      adapter.applyDriverConfig(R"({"driverIndex":2,"inputDevice":")" + tooLong + "\"}", *stream, config).error.message,
      "payload.inputDevice is longer than 512 bytes");
  // A driver without a choice of devices lists none in its details.
  const auto details = ok(adapter.getDriverDetails(R"({"index":3})", *stream, config));
  EXPECT_FALSE(details.contains("outputDevices"));
  EXPECT_FALSE(details.contains("notes"));
}

TEST_F(DriverCommands, ApplyRefusedWhileTheStreamIsOpen) {
  ok(adapter.applyDriverConfig(R"({"driverIndex":2})", *stream, config));
  ASSERT_TRUE(stream->open(config, nullptr));
  const StreamConfig before = config;
  const auto busy = adapter.applyDriverConfig(R"({"driverIndex":3,"sampleRate":96000})", *stream, config);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.error.code, "BUSY");
  EXPECT_EQ(busy.error.message, "Close engine stream before applying driver config");
  EXPECT_TRUE(config == before);
  stream->close();
  EXPECT_TRUE(adapter.applyDriverConfig(R"({"driverIndex":3})", *stream, config).ok);
}

// The details probe leaves the configuration exactly as it found it, also when it fails.
TEST_F(DriverCommands, DetailsProbeRestoresTheConfiguration) {
  config.asioDriverName = "Sim B";
  config.sampleRate = 44100;
  config.framesPerBuffer = 100;
  config.captureDeviceId = "kept";
  const StreamConfig before = config;

  const auto reply = ok(adapter.getDriverDetails(R"({"index":2})", *stream, config));
  EXPECT_TRUE(config == before);
  EXPECT_FALSE(stream->isOpen());
  EXPECT_FALSE(VELMOR::ASIO::hasCurrentDriver());
  EXPECT_EQ(reply["inputs"].dump(), R"([{"index":0,"name":"In L"},{"index":1,"name":"In R"}])");
  EXPECT_EQ(reply["defaults"].dump(), R"({"bufferSize":100,"sampleRate":44100})");
  EXPECT_EQ(reply["current"].dump(), R"({"inputCount":2,"inputIndex":0,"outputCount":2,"outputIndex":0})");

  const auto failed = adapter.getDriverDetails(R"({"index":4})", *stream, config);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error.code, "INTERNAL");
  EXPECT_EQ(failed.error.message, "Failed to open selected driver for details probe");
  EXPECT_TRUE(config == before);
  EXPECT_FALSE(VELMOR::ASIO::hasCurrentDriver());
  EXPECT_EQ(log.last("audio.driver.details.fail").dump(),
            R"({"driver":"Sim Broken","index":4,"reason":"stream open failed"})");
  // The channel lists stay those of the last driver opened.
  EXPECT_EQ(stream->listInputChannels().size(), 2u);

  // With the stream open: its own driver answers from the open stream, another is refused.
  ASSERT_TRUE(stream->open(config, nullptr));
  EXPECT_EQ(ok(adapter.getDriverDetails(R"({"index":3})", *stream, config))["inputs"].size(), 4u);
  EXPECT_TRUE(stream->isOpen());
  const auto busy = adapter.getDriverDetails(R"({"index":2})", *stream, config);
  EXPECT_EQ(busy.error.code, "BUSY");
  EXPECT_EQ(busy.error.message, "Close engine stream before probing another driver");
}

TEST_F(DriverCommands, ChannelSelectionFollowsTheListedChannels) {
  auto input = adapter.selectChannel(true, R"({"index":0})", *stream, config);
  EXPECT_EQ(input.error.message, "Input channel index is out of range");
  config.asioDriverName = "Sim B";
  config.inputIndex = 1;
  ASSERT_TRUE(stream->open(config, nullptr));
  stream->close();
  EXPECT_EQ(adapter.selectChannel(true, R"({"index":3})", *stream, config).payload,
            R"({"index":3,"channelIndex":3,"name":"Input 4"})");
  EXPECT_EQ(config.inputIndex, 3);
  EXPECT_EQ(config.inputCount, 1);
  ok(adapter.selectChannel(false, R"({"index":2})", *stream, config));
  EXPECT_EQ(config.outputIndex, 2);
  EXPECT_EQ(config.outputCount, 2);
  EXPECT_EQ(ok(adapter.listChannels(R"({"direction":"out"})", *stream))["channels"].size(), 4u);
  EXPECT_EQ(ok(adapter.listChannels(R"({"direction":5})", *stream))["direction"], "in");
}

TEST_F(DriverCommands, ConsoleCommands) {
  struct Case {
    std::string line;
    std::string output;
  };
  const Case cases[] = {
      {"select_driver", "Index is required.\n"},
      {"select_driver x", "Invalid index.\n"},
      {"select_driver 9", "Driver index is out of range.\n"},
      {"select_driver 3", "Selected ASIO driver: Sim B\n"},
      {"apply_driver_config 2 0 1 96000 512",
       "Applied: driver=Sim A, inputIndex=0, outputIndex=1, sampleRate=96000, bufferSize=512\n"},
      {"list_channels", "Direction is required (in|out).\n"},
      {"list_channels up", "Direction must be in or out.\n"},
      {"list_channels in", "Input channels:\n  <none>\n"},
      {"refresh_audio_config", "Drivers refreshed: 5\n"},
      {"driver_details 4", "Failed to open driver for probe.\n"},
      {"driver_details 2",
       "Driver: Sim A\nInput channels:\n  [0] In L | active=true | group=0 | sampleType=18\n  [1] In R | active=true | "
       "group=0 | sampleType=18\nOutput channels:\n  [0] Out L | active=true | group=0 | sampleType=18\n  [1] Out R | "
       "active=true | group=0 | sampleType=18\nDefaults: sampleRate=96000, bufferSize=512\n"},
      {"select_output 1", "Selected output channel: Out R (index=1)\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.line);
    std::string word;
    in >> word;
    std::ostringstream out;
    EXPECT_TRUE(adapter.handleConsoleCommand(word, in, out, *stream, config)) << c.line;
    EXPECT_EQ(out.str(), c.output) << c.line;
  }
  EXPECT_EQ(config.outputIndex, 1);
  EXPECT_EQ(config.outputCount, 1);
  EXPECT_EQ(config.inputCount, 1);
  std::istringstream none;
  std::ostringstream out;
  EXPECT_FALSE(adapter.handleConsoleCommand("play", none, out, *stream, config));
  EXPECT_TRUE(out.str().empty());
  std::ostringstream usage;
  adapter.printUsage(usage);
  EXPECT_EQ(usage.str().substr(0, 52), "  list_asio                     - list ASIO drivers\n");
}

// The real engine process driving a simulated driver and a JACK server.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "TempDir.h"
#include "os/ChildProcess.h"

using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;
using Json = nlohmann::json;

namespace {

// Sends one request and returns the response's payload (or error) as JSON.
Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  static int id = 0;
  const std::string line = R"({"class":"control","cmd":")" + cmd + R"(","id":"t)" + std::to_string(++id) +
                           R"(","payload":)" + payload + R"(,"type":"request"})";
  const Json reply = Json::parse(engine.request(line));
  EXPECT_TRUE(reply.value("ok", false)) << cmd << ": " << reply.dump();
  return reply.value("ok", false) ? reply["payload"] : reply["error"];
}

std::vector<Json> logRecords(const std::string& text, const std::string& event) {
  std::vector<Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Json r = Json::parse(line);
    if (r["event"] == event) out.push_back(r);
  }
  return out;
}

// The exchange the desktop application runs at boot: list, configure, open, start, check.
void bootExchange(EngineProcess& engine, std::uint32_t driverIndex, const std::string& driverName,
                  std::uint32_t expectedFrames) {
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  ASSERT_GT(drivers.size(), driverIndex);
  EXPECT_EQ(drivers[driverIndex]["name"], driverName);
  const Json applied =
      call(engine, "engine.apply_driver_config",
           R"({"driverIndex":)" + std::to_string(driverIndex) + R"(,"sampleRate":44100,"bufferSize":100})");
  EXPECT_EQ(applied["sampleRate"], 44100);
  EXPECT_EQ(applied["bufferSize"], 100);
  const Json opened = call(engine, "engine.open");
  EXPECT_EQ(opened["sampleRate"], 48000);
  EXPECT_EQ(opened["framesPerBuffer"], expectedFrames);
  const auto adopted = logRecords(engine.engineLog(), "engine.open.effective_config_adopted");
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0]["level"], "warn");
  EXPECT_EQ(adopted[0]["payload"].dump(),
            Json::parse(R"({"requestedSampleRate":44100,"effectiveSampleRate":48000,"requestedFramesPerBuffer":100,)"
                        R"("effectiveFramesPerBuffer":)" +
                        std::to_string(expectedFrames) + "}")
                .dump());
  call(engine, "engine.start");
  const Json status = call(engine, "engine.status");
  EXPECT_TRUE(status["open"]);
  EXPECT_TRUE(status["started"]);
  EXPECT_EQ(status["sampleRate"], 48000);
  EXPECT_EQ(status["framesPerBuffer"], expectedFrames);
}

}  // namespace

TEST(DeviceProcess, SimulatedDriverThroughTheRealEngine) {
  TempDir dir;
  std::ofstream(dir.file("sim-a.json")) << R"({"name":"Sim A","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":256,"granularity":-1},"sampleRates":[48000,96000],
      "clock":"realtime","record":"out.wav"})";
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", dir.file("sim-a.json")}});
  bootExchange(engine, 2, "Sim A", 128);
  // The clock runs: ten whole blocks of two 32-bit channels reach the recording.
  constexpr std::uintmax_t kTenBlocks = 44 + 10 * 128 * 2 * 4;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code ec;
  while (std::filesystem::file_size(dir.file("out.wav"), ec) < kTenBlocks || ec) {
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  call(engine, "engine.stop");
  EXPECT_FALSE(call(engine, "engine.status")["started"]);
  call(engine, "engine.close");
  const Json status = call(engine, "engine.status");
  EXPECT_FALSE(status["open"]);
  EXPECT_EQ(status["framesPerBuffer"], 128);
  // Whole blocks were recorded, and the ten waited for are still there.
  const std::string wav = VELMOR::TEST::readFile(dir.file("out.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ((wav.size() - 44) % (128 * 2 * 4), 0u);
  EXPECT_GE((wav.size() - 44) / (128 * 2 * 4), 10u);
  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

namespace {

// A private JACK server with the dummy backend, stopped at the end.
class JackServer {
 public:
  bool start() {
    name_ = "velmor-test-" + std::to_string(::getpid());
    VELMOR::OS::ChildProcess::Options options;
    options.argv = {"/usr/bin/jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", "48000", "-p", "64"};
    if (!process_.start(options)) return false;
    // Ready once it accepts a client; the failed attempts before that are not news. A loaded
    // machine can take long to start it.
    jack_set_error_function([](const char*) {});
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         std::chrono::steady_clock::now() < until;) {
      jack_status_t status{};
      jack_client_t* c = jack_client_open(
          "velmor-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name_.c_str());
      if (c != nullptr) {
        jack_client_close(c);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stop() { process_.terminate(std::chrono::milliseconds(2000)); }
  ~JackServer() { stop(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  VELMOR::OS::ChildProcess process_;
};

}  // namespace

TEST(DeviceProcess, JackDummyServerThroughTheRealEngine) {
  if (::access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
  JackServer server;
  ASSERT_TRUE(server.start()) << "the JACK dummy server did not come up";
  EngineProcess engine({"--json"}, {{"JACK_DEFAULT_SERVER", server.name()}});
  bootExchange(engine, 1, "JACK", 64);
  const Json outputs = call(engine, "engine.list_channels", R"({"direction":"out"})")["channels"];
  ASSERT_GE(outputs.size(), 2u);
  EXPECT_EQ(outputs[0]["name"], "system:playback_1");
  EXPECT_EQ(outputs[0]["sampleType"], 19);

  // The server goes away: the stream is no longer reported started, and the engine keeps answering.
  server.stop();
  bool stopped = false;
  for (int i = 0; i < 1200 && !stopped; ++i) {
    stopped = !call(engine, "engine.status")["started"].get<bool>();
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stopped);
  call(engine, "engine.close");
  const std::string reply =
      engine.request(R"({"class":"control","cmd":"engine.open","id":"x","payload":{},"type":"request"})");
  EXPECT_NE(reply.find("Failed to open stream"), std::string::npos) << reply;
  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

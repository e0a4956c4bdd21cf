// The "System audio" driver through the real engine, over an ALSA configuration
// of the test's own. ALSA's null device takes samples as fast as they come, so
// these runs go far ahead of real time and stop as soon as enough is recorded.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

Json send(EngineProcess& engine, const std::string& cmd, const std::string& payload) {
  static int id = 0;
  return Json::parse(engine.request(R"({"type":"request","class":"control","id":"s)" + std::to_string(++id) +
                                    R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}"));
}

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply = send(engine, cmd, payload);
  EXPECT_TRUE(reply.value("ok", false)) << cmd << ": " << reply.dump();
  return reply.value("ok", false) ? reply["payload"] : Json::object();
}

Json refused(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json reply = send(engine, cmd, payload);
  EXPECT_FALSE(reply.value("ok", true)) << cmd << ": " << reply.dump();
  return reply.contains("error") ? reply["error"] : Json::object();
}

Json lastRecord(const std::string& log, const std::string& event) {
  Json found;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    Json r = Json::parse(line, nullptr, false);
    if (!r.is_discarded() && r.value("event", "") == event) found = r["payload"];
  }
  return found;
}

// An engine whose ALSA knows only the default device given here (ALSA_CONFIG_PATH
// replaces the system's whole configuration, ~/.asoundrc included), and which
// finds no JACK server. A PortAudio call that opens a device is given a minute
// unless `openWait` names the engine's own wait (empty): only a test of a device
// that blocks for good waits for the call to run out.
class AlsaEngine {
 public:
  explicit AlsaEngine(const std::string& defaultPcm, const std::string& extraDrivers = "",
                      std::optional<std::string> openWait = "60000", const std::string& otherPcms = "") {
    std::ofstream(dir.file("asound.conf")) << "pcm.!default " << defaultPcm << "\n" << otherPcms;
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"ALSA_CONFIG_PATH", dir.file("asound.conf")},
        {"HOME", dir.path()},
        {"JACK_DEFAULT_SERVER", "velmor-no-server-" + std::to_string(::getpid())},
        {"VELMOR_ASIO_DRIVERS", extraDrivers.empty() ? std::nullopt : std::optional<std::string>(extraDrivers)},
        {"VELMOR_DEVICE_OPEN_WAIT_MS", std::move(openWait)},
    };
    engine = std::make_unique<EngineProcess>(std::vector<std::string>{"--json"}, std::move(env));
  }
  TempDir dir;
  std::unique_ptr<EngineProcess> engine;
};

// Playback into a 32-bit WAV through ALSA's file plugin over its null device.
// Capture reads zeros from /dev/zero: the null device's own capture hands out
// whatever its buffer held, which the engine's live input would play.
std::string recordingDevice(const std::string& wavPath, const char* format = "wav") {
  return "{ type asym playback.pcm { type plug slave { pcm { type file slave.pcm { type null } file \"" + wavPath +
         "\" format \"" + format +
         "\" } format S32_LE } } capture.pcm { type file slave.pcm { type null } "
         "file \"/dev/null\" infile \"/dev/zero\" format \"raw\" } }";
}

std::uint32_t systemAudioIndex(EngineProcess& engine) {
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  for (const Json& d : drivers) {
    if (d["name"] == "System audio") return d["index"];
  }
  ADD_FAILURE() << "System audio is not listed: " << drivers.dump();
  return 0;
}

// ALSA's null device has no buffer limit: a format check makes alsa-lib allocate
// (and a sanitizer then map the shadow of) gigabytes, which takes tens of seconds
// an open. A real device's buffer is small.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMOR_SKIP_OVER_ALSA_NULL() GTEST_SKIP() << "ALSA's null device is too slow under a sanitizer"
#else
#define VELMOR_SKIP_OVER_ALSA_NULL() (void)0
#endif

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace

TEST(SystemAudioProcess, CountInClicksReachTheAlsaDevice) {
  VELMOR_SKIP_OVER_ALSA_NULL();
  TempDir fixtures;
  std::ofstream(fixtures.file("late.json")) << R"({"name":"Sim Late"})";
  AlsaEngine alsa(recordingDevice(fixtures.file("out.wav")), fixtures.file("late.json"));
  EngineProcess& engine = *alsa.engine;

  // Listed first, before the built-in JACK and the simulated drivers.
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  ASSERT_EQ(drivers.size(), 3u) << drivers.dump();
  EXPECT_EQ(drivers[0]["name"], "System audio");
  EXPECT_EQ(drivers[1]["name"], "JACK");
  EXPECT_EQ(drivers[2]["name"], "Sim Late");

  // The channels are the ALSA default device's (which offers 128 each way), named after it.
  const Json details = call(engine, "engine.get_driver_details", R"({"index":0})");
  ASSERT_EQ(details["outputs"].size(), 32u);
  ASSERT_EQ(details["inputs"].size(), 32u);
  EXPECT_EQ(details["outputs"][0]["name"], "default 1");
  EXPECT_EQ(details["outputs"][31]["name"], "default 32");
  EXPECT_EQ(details["inputs"][1]["name"], "default 2");
  const Json caps = lastRecord(engine.engineLog(), "asio.query_capabilities.done");
  ASSERT_TRUE(caps.is_object()) << "no capability record in the log";
  EXPECT_EQ(caps["minBuffer"], 64);
  EXPECT_EQ(caps["maxBuffer"], 2048);
  EXPECT_EQ(caps["granularity"], -1);
  const int preferred = caps["preferredBuffer"];
  EXPECT_TRUE(preferred >= 64 && preferred <= 2048 && (preferred & (preferred - 1)) == 0) << preferred;

  const Json applied =
      call(engine, "engine.apply_driver_config", R"({"driverIndex":0,"sampleRate":48000,"bufferSize":256})");
  EXPECT_EQ(applied["driverName"], "System audio");
  const Json opened = call(engine, "engine.open");
  EXPECT_EQ(opened["sampleRate"], 48000);
  EXPECT_EQ(opened["framesPerBuffer"], 256);
  call(engine, "metronome.configure", R"({"enabled":true,"countInBars":1})");
  call(engine, "transport.play");
  call(engine, "engine.start");
  EXPECT_TRUE(call(engine, "engine.status")["started"]);
  // Four beats and a little more: 2.5 s of two 32-bit channels.
  const std::uintmax_t wanted = 44 + 120000u * 2 * 4;
  const bool recorded = waitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(fixtures.file("out.wav"), ec) >= wanted && !ec;
      },
      std::chrono::seconds(120));
  call(engine, "engine.stop");
  call(engine, "engine.close");
  ASSERT_TRUE(recorded) << "the device recorded too little";

  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(fixtures.file("out.wav"), wav, error)) << error;
  ASSERT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.sampleRate, 48000);
  // A click starts after a long silence (its decaying tail may touch zero in 32-bit PCM).
  std::vector<std::size_t> onsets;
  std::vector<int> positiveRuns;
  std::size_t silent = 2000;
  for (std::size_t f = 0; f < wav.frames() && onsets.size() < 4; ++f) {
    if (wav.samples[f * 2] == 0.0f) {
      ++silent;
      continue;
    }
    if (silent >= 2000) {
      int run = 0;
      while (f + static_cast<std::size_t>(run) < wav.frames() &&
             wav.samples[(f + static_cast<std::size_t>(run)) * 2] > 0.0f)
        ++run;
      onsets.push_back(f);
      positiveRuns.push_back(run);
    }
    silent = 0;
  }
  ASSERT_EQ(onsets.size(), 4u) << wav.frames() << " frames, the first click at " << (onsets.empty() ? 0 : onsets[0]);
  // 120 BPM at 48 kHz: a beat every 24,000 samples, give or take the one block
  // of silence a device may slip in.
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    const long gap = static_cast<long>(onsets[i] - onsets[i - 1]);
    EXPECT_LE(std::labs(gap - 24000), 256) << "beat " << i << " at " << onsets[i];
  }
  EXPECT_LT(positiveRuns[0], positiveRuns[1]) << "the first click is the accent";

  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
  // ALSA's and libjack's probing stays out of the engine's output.
  const std::string err = engine.stdErr();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  EXPECT_EQ(err.find("Cannot connect to server"), std::string::npos) << err;
}

TEST(SystemAudioProcess, AlsaWithoutAnyDeviceFailsTheLoadClearly) {
  // An ALSA configuration that defines no PCM, on which PortAudio would abort the process.
  AlsaEngine alsa("{ type hw card 99 }");
  std::ofstream(alsa.dir.file("asound.conf"), std::ios::trunc) << "# nothing\n";
  EngineProcess& engine = *alsa.engine;
  call(engine, "engine.apply_driver_config", R"({"driverIndex":0})");
  const Json error = refused(engine, "engine.open");
  EXPECT_EQ(error["details"]["lastError"], "no audio output device: ALSA's configuration defines no PCM device");
  EXPECT_EQ(refused(engine, "engine.open")["message"], "Failed to open stream");
  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

TEST(SystemAudioProcess, NoDeviceFailsTheOpenClearlyAndQuickly) {
  // A default device naming a card that does not exist: PortAudio lists nothing.
  AlsaEngine alsa("{ type hw card 99 }");
  EngineProcess& engine = *alsa.engine;
  const std::uint32_t index = systemAudioIndex(engine);
  EXPECT_EQ(index, 0u);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + "}");
  // Quickly: the answer is PortAudio's own listing, not a device call that ran out of time
  // (whose error would name the blocked call).
  const Json error = refused(engine, "engine.open");
  EXPECT_EQ(error["code"], "INTERNAL");
  EXPECT_EQ(error["message"], "Failed to open stream");
  EXPECT_EQ(error["details"]["lastError"],
            "no audio output device: PortAudio's default host API (ALSA) has no default output device");
  EXPECT_FALSE(call(engine, "engine.status")["open"]);
  // Still listed, and the probe fails the same way.
  EXPECT_EQ(refused(engine, "engine.get_driver_details", R"({"index":0})")["code"], "INTERNAL");
  EXPECT_EQ(call(engine, "engine.get_drivers_info")["drivers"][0]["name"], "System audio");
  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

TEST(SystemAudioProcess, DeviceFailingMidStreamMarksTheStreamForAReopen) {
  VELMOR_SKIP_OVER_ALSA_NULL();
  // The file plugin cannot create its file, so the device fails at its first write. Straight over
  // the null device: alsa-lib's format converter in between can trip its own assertion on the
  // failed write now and then, which would end the engine rather than test it.
  TempDir fixtures;
  AlsaEngine alsa("{ type asym playback.pcm { type file slave.pcm { type null } file \"" +
                  fixtures.file("missing/out.raw") +
                  "\" format \"raw\" } capture.pcm { type file slave.pcm { type null } file \"/dev/null\" "
                  "infile \"/dev/zero\" format \"raw\" } }");
  EngineProcess& engine = *alsa.engine;
  call(engine, "engine.apply_driver_config", R"({"driverIndex":0,"sampleRate":48000,"bufferSize":256})");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second open tears the marked stream down and opens it afresh.
    EXPECT_EQ(call(engine, "engine.open")["framesPerBuffer"], 256);
    call(engine, "engine.start");
    const bool marked =
        waitUntil([&] { return !call(engine, "engine.status")["started"].get<bool>(); }, std::chrono::seconds(60));
    EXPECT_TRUE(marked) << "the failed device still counts as started";
    EXPECT_FALSE(call(engine, "engine.status")["open"]);
    EXPECT_EQ(refused(engine, "engine.start")["message"], "Failed to start stream");
  }
  EXPECT_EQ(lastRecord(engine.engineLog(), "asio.open.reopen")["reason"], "reset request");
  call(engine, "engine.close");
  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

TEST(SystemAudioProcess, DeviceThatStopsAnsweringDoesNotHoldTheEngine) {
  VELMOR_SKIP_OVER_ALSA_NULL();
  // Capture reads a FIFO nobody writes: PortAudio's thread blocks inside ALSA
  // for good, as on a device that hangs. Holding both ends keeps the engine's
  // open of the FIFO from blocking.
  TempDir fixtures;
  const std::string fifo = fixtures.file("stalled.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int hold = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  {
    AlsaEngine alsa(
        "{ type asym playback.pcm { type null } capture.pcm { type file slave.pcm { type null } "
        "file \"/dev/null\" infile \"" +
        fifo + "\" format \"raw\" } }");
    EngineProcess& engine = *alsa.engine;
    call(engine, "engine.apply_driver_config", R"({"driverIndex":0,"sampleRate":48000,"bufferSize":256})");
    call(engine, "engine.open");
    call(engine, "engine.start");
    const bool marked =
        waitUntil([&] { return !call(engine, "engine.status")["started"].get<bool>(); }, std::chrono::seconds(60));
    EXPECT_TRUE(marked) << "a device without callbacks still counts as started";
    // The next open leaves the hung stream behind instead of waiting for it: the hung stream
    // never lets go, so the open's answer shows it was not waited for.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(call(engine, "engine.open")["framesPerBuffer"], 256);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(lastRecord(engine.engineLog(), "asio.open.reopen")["reason"], "reset request");
    call(engine, "engine.start");
    call(engine, "engine.quit");
    EXPECT_EQ(engine.wait(), 0);
  }
  ::close(hold);
}

// A default device that blocks in its open for good (ALSA's file plug-in writing
// to a FIFO nobody reads): the probe and the open fail with the reason in time
// instead of holding the engine, and the end of input still ends it.
TEST(SystemAudioProcess, ADeviceThatBlocksInItsOpenFailsInTime) {
  TempDir fixtures;
  const std::string fifo = fixtures.file("nobody-reads");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  AlsaEngine alsa("{ type file slave.pcm { type null } file \"" + fifo + "\" format \"raw\" }", "", std::nullopt);
  EngineProcess& engine = *alsa.engine;
  const std::uint32_t index = systemAudioIndex(engine);
  const std::string blocked = "system audio is blocked: PortAudio did not return from ";
  const std::string within = " within 3000 ms";
  const Json probe = refused(engine, "engine.get_driver_details", R"({"index":)" + std::to_string(index) + "}");
  EXPECT_EQ(probe["message"], "Failed to open selected driver for details probe");
  EXPECT_EQ(probe["details"].value("lastError", "").rfind(blocked, 0), 0u) << probe.dump();
  EXPECT_NE(probe["details"].value("lastError", "").find(within), std::string::npos) << "the engine's own wait";
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + "}");
  const Json open = refused(engine, "engine.open");
  EXPECT_EQ(open["message"], "Failed to open stream");
  EXPECT_EQ(open["details"].value("lastError", "").rfind(blocked, 0), 0u) << open.dump();
  EXPECT_FALSE(call(engine, "engine.status")["open"]);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), std::optional<int>(0));
  EXPECT_FALSE(lastRecord(engine.engineLog(), "engine.exit.threads_left_behind").is_null());
}

namespace {

std::uintmax_t sizeOr0(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::set<std::string> deviceNames(const Json& list) {
  std::set<std::string> names;
  for (const Json& d : list) names.insert(d.value("name", ""));
  return names;
}

std::vector<Json> records(const std::string& log, const std::string& event) {
  std::vector<Json> found;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    Json r = Json::parse(line, nullptr, false);
    if (!r.is_discarded() && r.value("event", "") == event) found.push_back(r);
  }
  return found;
}

}  // namespace

// Besides ALSA's default, two playback devices of their own and a capture device that keeps what
// it records: each writes its own file, so the file that grows tells which device the engine opened.
TEST(SystemAudioProcess, DevicesArePickedByName) {
  VELMOR_SKIP_OVER_ALSA_NULL();
  TempDir fixtures;
  const std::string mic = fixtures.file("micB.raw");
  const std::string others = "pcm.deskA " + recordingDevice(fixtures.file("deskA.wav")) + "\npcm.deskB " +
                             recordingDevice(fixtures.file("deskB.wav")) +
                             "\npcm.micB { type asym playback.pcm { type null } capture.pcm { type file slave.pcm "
                             "{ type null } file \"" +
                             mic +
                             "\" infile \"/dev/zero\" format \"raw\" } }\npcm.a_device_named_well_past_the_record " +
                             recordingDevice(fixtures.file("long.wav")) + "\n";
  AlsaEngine alsa(recordingDevice(fixtures.file("default.wav")), "", "60000", others);
  EngineProcess& engine = *alsa.engine;
  const std::string index = std::to_string(systemAudioIndex(engine));

  // The details list every device PortAudio sees; none is named yet.
  const Json details = call(engine, "engine.get_driver_details", R"({"index":)" + index + "}");
  const std::set<std::string> outputs = deviceNames(details["outputDevices"]);
  const std::set<std::string> inputs = deviceNames(details["inputDevices"]);
  for (const char* name : {"default", "deskA", "deskB"}) EXPECT_TRUE(outputs.count(name)) << name << details.dump();
  for (const char* name : {"default", "micB"}) EXPECT_TRUE(inputs.count(name)) << name << details.dump();
  for (const Json& d : details["outputDevices"]) EXPECT_EQ(d["isDefault"], d["name"] == "default") << d.dump();
  EXPECT_EQ(details["currentDevices"].dump(), R"({"input":"","output":""})");
  EXPECT_FALSE(details.contains("notes"));

  // Named devices are the ones opened: their files grow, the others' do not.
  const Json applied = call(engine, "engine.apply_driver_config",
                            R"({"driverIndex":)" + index +
                                R"(,"outputDevice":"deskB","inputDevice":"micB","sampleRate":48000,"bufferSize":256})");
  EXPECT_EQ(applied["outputDevice"], "deskB");
  EXPECT_EQ(applied["inputDevice"], "micB");
  const Json opened = call(engine, "engine.open");
  EXPECT_FALSE(opened.contains("notes")) << opened.dump();
  const Json openDetails = call(engine, "engine.get_driver_details", R"({"index":)" + index + "}");
  EXPECT_EQ(openDetails["currentDevices"].dump(), R"({"input":"micB","output":"deskB"})");
  EXPECT_EQ(openDetails["outputs"][0]["name"], "deskB 1");
  EXPECT_EQ(openDetails["inputs"][0]["name"], "micB 1");
  const std::uintmax_t defaultBefore = sizeOr0(fixtures.file("default.wav"));
  call(engine, "engine.start");
  const bool written = waitUntil([&] { return sizeOr0(fixtures.file("deskB.wav")) > 65536 && sizeOr0(mic) > 65536; },
                                 std::chrono::seconds(120));
  call(engine, "engine.stop");
  call(engine, "engine.close");
  EXPECT_TRUE(written) << "deskB " << sizeOr0(fixtures.file("deskB.wav")) << " bytes, micB " << sizeOr0(mic);
  EXPECT_EQ(sizeOr0(fixtures.file("deskA.wav")), 0u);
  EXPECT_EQ(sizeOr0(fixtures.file("default.wav")), defaultBefore);

  // A missing device falls back to the default, with a note in the reply and the log.
  call(engine, "engine.apply_driver_config",
       R"({"driverIndex":)" + index + R"(,"outputDevice":"Gone USB","inputDevice":"Gone Mic"})");
  const Json fallback = call(engine, "engine.open");
  EXPECT_EQ(fallback["notes"].dump(),
            Json::array({"no output device is named \"Gone USB\": the default output device \"default\" plays instead",
                         "no input device is named \"Gone Mic\": the default input device \"default\" records instead"})
                .dump());
  const std::vector<Json> logged = records(engine.engineLog(), "asio.open.device_fallback");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0]["level"], "warn");
  EXPECT_EQ(logged[0]["payload"]["note"], fallback["notes"][0]);
  EXPECT_EQ(call(engine, "engine.get_driver_details", R"({"index":)" + index + "}")["notes"], fallback["notes"]);
  const std::uintmax_t defaultAtOpen = sizeOr0(fixtures.file("default.wav"));
  call(engine, "engine.start");
  EXPECT_TRUE(waitUntil([&] { return sizeOr0(fixtures.file("default.wav")) > defaultAtOpen + 65536; },
                        std::chrono::seconds(120)))
      << "the default device plays in place of the missing one";
  call(engine, "engine.stop");
  call(engine, "engine.close");

  // A long device name is cut before the channel's number, so that the channels stay apart.
  call(engine, "engine.apply_driver_config",
       R"({"driverIndex":)" + index + R"(,"outputDevice":"a_device_named_well_past_the_record"})");
  call(engine, "engine.open");
  const Json longNamed = call(engine, "engine.get_driver_details", R"({"index":)" + index + "}")["outputs"];
  ASSERT_GE(longNamed.size(), 10u);
  EXPECT_EQ(longNamed[0]["name"], "a_device_named_well_past_the_ 1");
  EXPECT_EQ(longNamed[9]["name"], "a_device_named_well_past_the 10");
  call(engine, "engine.close");

  // An empty name is the default again; a name that is not text is refused and changes nothing.
  const Json reset = call(engine, "engine.apply_driver_config",
                          R"({"driverIndex":)" + index + R"(,"outputDevice":"","inputDevice":""})");
  EXPECT_FALSE(reset.contains("outputDevice")) << reset.dump();
  EXPECT_FALSE(call(engine, "engine.open").contains("notes"));
  call(engine, "engine.close");
  const Json refusedName =
      refused(engine, "engine.apply_driver_config", R"({"driverIndex":)" + index + R"(,"outputDevice":7})");
  EXPECT_EQ(refusedName["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(refusedName["message"],
            "payload.outputDevice must be a device name (a string; empty for the default device)");

  call(engine, "engine.quit");
  EXPECT_EQ(engine.wait(), 0);
}

// A plug-in's settings through the real engine process: again.vst3 given a
// gain of a quarter keeps it through engine.open at a new block size and into a
// new engine process that loads it with the state the first one gave, and the
// recordings of the simulated driver carry the quieter scale every time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "BundleJournal.h"
#include "EngineProcess.h"
#include "Recording.h"
#include "SchedulePublisher.h"
#include "TempDir.h"
#include "asio/Wav.h"
#include "formats/ShmFormats.h"
#include "plugins/Vst3PluginState.h"
#include "shm/Shm.h"

using Json = nlohmann::json;
using namespace VELMOR;
using TEST::EngineProcess;
using TEST::TempDir;

namespace {

// The id hostChain expects for the first tab track added to a fresh engine; the plug-in loads and
// the note events both address the chain by it.
constexpr int kTabTrack = 2;
constexpr std::int64_t kNoteAt = 24000;
// Both figures are samples: at 48000 Hz the note starts after half a second and ends at 24000 +
// 48000 = 72000.
constexpr std::int64_t kNoteLength = 48000;

std::filesystem::path realPlugins() { return std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins"; }
std::string again() { return (realPlugins() / "again.vst3").lexically_normal().string(); }

// Hands a refusal back unjudged, which the refusal test needs; call() is the variant that expects
// success.
Json reply(EngineProcess& engine, const std::string& cmd, const Json& payload = Json::object()) {
  const bool heavy = cmd == "plugin.load";
  // Position 1 is just behind the opening brace, so the inserted text with its trailing comma
  // becomes the first key: {"class":"heavy","cmd":... and the line stays valid JSON.
  return Json::parse(engine.request(Json{{"type", "request"}, {"id", "t"}, {"cmd", cmd}, {"payload", payload}}.dump()
                                        .insert(1, heavy ? R"("class":"heavy",)" : "")));
}

Json call(EngineProcess& engine, const std::string& cmd, const Json& payload = Json::object()) {
  const Json r = reply(engine, cmd, payload);
  EXPECT_EQ(r["ok"], true) << cmd << ": " << r.dump();
  return r.value("payload", Json());
}

// The directory must outlive the engine using this driver, since the recording is read back from
// it as out.wav.
std::string simulatedDriver(const TempDir& dir) {
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim State","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast","maxBuffers":1000,"record":"out.wav"})";
  return dir.file("sim.json");
}

// Looks the driver up by name because its index depends on what else is listed. The reply to
// engine.open is returned for its count of rebuilt plug-ins.
Json openStream(EngineProcess& engine, int bufferSize) {
  int index = -1;
  const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
  for (const Json& d : drivers) {
    if (d["name"] == "Sim State") index = d["index"];
  }
  EXPECT_GE(index, 0);
  call(engine, "engine.apply_driver_config", {{"driverIndex", index}, {"bufferSize", bufferSize}});
  return call(engine, "engine.open");
}

// The test instrument, then again.vst3 (with `state` when given) on a tab track.
void hostChain(EngineProcess& engine, const Json& state = Json()) {
  // A failed assertion here leaves only hostChain, not the test that called it.
  ASSERT_EQ(call(engine, "channel.add_midi_tab_track",
                 {{"tabTrackId", 1}, {"midiChannel", 0}, {"tempoMapRevision", 0}, {"routingRevision", 0}})["channelId"],
            kTabTrack);
  // Load order fixes the indexes: the instrument takes 0 and again.vst3 takes 1, the index the
  // state commands use.
  call(engine, "plugin.load", {{"path", TEST::hostedBundlePath("Sine")}, {"channelId", kTabTrack}});
  Json load{{"path", again()}, {"channelId", kTabTrack}};
  // Merges the state strings into the load request itself; the default argument is null, not an
  // object, and leaves a plain load.
  if (state.is_object()) load.update(state);
  EXPECT_EQ(call(engine, "plugin.load", load)["index"], 1);
}

// One long A4 through the chain; the RMS of its steady middle.
double playedLevel(EngineProcess& engine, const TempDir& dir) {
  TEST::SchedulePublisher publisher;
  EXPECT_EQ(publisher.open(engine.shmRoot()), "");
  FORMATS::MidiScheduleChunk chunk;
  chunk.sequence = 1;
  for (const bool on : {true, false}) {
    FORMATS::MidiScheduleEvent& e = chunk.events[chunk.eventCount++];
    e.samplePosition = kNoteAt + (on ? 0 : kNoteLength);
    // 25 samples to a tick: the note runs from tick 960 to tick 2880.
    e.tickPosition = static_cast<std::uint64_t>(e.samplePosition / 25);
    e.channelId = kTabTrack;
    e.status = on ? 0x90 : 0x80;
    e.data1 = 69;
    e.data2 = on ? 100 : 0;
    e.sequence = on ? 0 : 1;
  }
  // The chunk's bounds repeat the positions of its two events, so they have to be filled in after
  // the loop.
  chunk.firstTick = chunk.events[0].tickPosition;
  chunk.firstSample = chunk.events[0].samplePosition;
  chunk.lastTick = chunk.events[1].tickPosition;
  chunk.lastSample = chunk.events[1].samplePosition;
  EXPECT_EQ(publisher.send(chunk), SHM::ErrorCode::None);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The chunk has to arrive before the transport plays, or the note's start could go by unheard.
  // The count is compared with exactly 1, so this function suits one call per engine.
  while (call(engine, "midi.schedule.channel_status")["receivedChunkCount"] != 1 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  call(engine, "transport.play");
  call(engine, "engine.start");
  // 1000 * 128 = 128000 frames reach well past the note's end at 72000. With 256-frame buffers the
  // same length is there after 500 of the 1000 buffers.
  EXPECT_TRUE(TEST::waitForRecordedFrames(dir.file("out.wav"), 1000 * 128));
  call(engine, "engine.stop");
  call(engine, "engine.close");
  ASIO::WavData wav;
  std::string error;
  EXPECT_TRUE(ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  double sum = 0.0;
  // Leaves 4000 samples off each end, so the note's start and release do not colour the level:
  // frames 28000 up to 68000 are measured.
  const std::size_t from = kNoteAt + 4000;
  const std::size_t to = kNoteAt + kNoteLength - 4000;
  for (std::size_t f = from; f < to && f < wav.frames(); ++f) {
    // Samples are interleaved; this picks the first channel of each frame.
    const double s = wav.samples[f * wav.channels];
    sum += s * s;
  }
  // Divides by the full 40000 frames even if the recording was shorter, so missing frames count as
  // silence.
  return std::sqrt(sum / static_cast<double>(to - from));
}

// again.vst3's state: its gain as the first little-endian float.
float gainIn(const Json& state) {
  // Yields -1 when the state is missing, not base64 or under four bytes, a value that matches
  // neither gain the tests expect.
  const auto bytes = AUDIO_PROCESSING::decodeBase64(state.value("componentState", ""));
  float gain = -1.0f;
  if (bytes && bytes->size() >= sizeof gain) std::memcpy(&gain, bytes->data(), sizeof gain);
  return gain;
}

Json withGain(const Json& state, float gain) {
  auto bytes = AUDIO_PROCESSING::decodeBase64(state.value("componentState", "")).value_or("");
  EXPECT_GE(bytes.size(), sizeof gain);
  // Overwrites only the first four bytes; the rest of the component state and the controller state
  // pass through unchanged.
  if (bytes.size() >= sizeof gain) std::memcpy(bytes.data(), &gain, sizeof gain);
  return {{"componentState", AUDIO_PROCESSING::encodeBase64(bytes)},
          {"controllerState", state.value("controllerState", "")}};
}

// Closing the input asks the engine to exit; a crash on the way out shows as a nonzero code.
void end(EngineProcess& engine) {
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}

}  // namespace

TEST(PluginStateProcess, AGainSetOnAgainIsKeptThroughANewBlockSizeAndANewEngine) {
  if (!std::filesystem::exists(realPlugins())) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  // The chain at its defaults: the level the other runs are measured against.
  double unity = 0.0;
  // Outlives the first engine because the second run builds its changed state from these bytes.
  Json defaults;
  {
    TempDir dir;
    EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir)}});
    openStream(engine, 128);
    hostChain(engine);
    defaults = call(engine, "plugin.state.get", {{"index", 1}});
    ASSERT_EQ(gainIn(defaults), 1.0f) << defaults.dump();
    unity = playedLevel(engine, dir);
    // Rules out a silent recording, which would make the later level ratios meaningless.
    ASSERT_GT(unity, 0.01);
    end(engine);
  }

  Json kept;
  {
    TempDir dir;
    EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir)}});
    openStream(engine, 128);
    hostChain(engine);
    Json set = withGain(defaults, 0.25f);
    set["index"] = 1;
    call(engine, "plugin.state.set", set);
    // An exact comparison works because 0.25 has an exact float representation.
    EXPECT_EQ(gainIn(call(engine, "plugin.state.get", {{"index", 1}})), 0.25f);
    // A new block size: every hosted plug-in is built anew.
    call(engine, "engine.close");
    // Two are rebuilt: the instrument and again.vst3.
    EXPECT_EQ(openStream(engine, 256)["repreparedProcessors"], 2);
    const Json plugin = call(engine, "plugin.diagnostics")["plugins"][1];
    // No audio has passed through the rebuilt plug-in yet, so the gain read next does not depend
    // on processing.
    EXPECT_EQ(plugin["processCalls"], 0) << plugin.dump();
    kept = call(engine, "plugin.state.get", {{"index", 1}});
    EXPECT_EQ(gainIn(kept), 0.25f) << kept.dump();
    // 20 * log10(0.25) is -12.04 dB; a lost gain would give about 0 dB.
    EXPECT_NEAR(20.0 * std::log10(playedLevel(engine, dir) / unity), -12.04, 0.1);
    end(engine);
  }

  // A new engine process, as after a restart: the load brings the state along.
  {
    TempDir dir;
    EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir)}});
    openStream(engine, 128);
    // The state was read from an engine that has since exited, so only these two strings carry the
    // gain over.
    hostChain(engine, {{"componentState", kept["componentState"]}, {"controllerState", kept["controllerState"]}});
    EXPECT_EQ(gainIn(call(engine, "plugin.state.get", {{"index", 1}})), 0.25f);
    EXPECT_NEAR(20.0 * std::log10(playedLevel(engine, dir) / unity), -12.04, 0.1);
    end(engine);
  }
}

// What the state commands refuse, and a load's state that is not base64.
TEST(PluginStateProcess, RefusalsNameWhatIsWrong) {
  TempDir dir;
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir)}});
  openStream(engine, 128);
  struct Case {
    const char* cmd;
    Json payload;
    const char* message;
  };
  // No plug-in is loaded, so index 0 is out of range. The third and fourth cases differ only in
  // the state text and show the order of checks: "AAAA" decodes and fails on the index, while "not
  // base64!" is refused before the index matters.
  const Case cases[] = {
      {"plugin.state.get", Json::object(), "payload.index is required"},
      {"plugin.state.get", {{"index", 0}}, "Plugin index is out of range"},
      {"plugin.state.set", {{"index", 0}, {"componentState", "AAAA"}}, "Plugin index is out of range"},
      {"plugin.state.set", {{"index", 0}, {"componentState", "not base64!"}}, "payload.componentState is not base64"},
      {"plugin.state.set", {{"index", 0}, {"controllerState", 7}}, "payload.controllerState must be a base64 string"},
      {"plugin.load", {{"path", TEST::hostedBundlePath("GainHalf")}, {"componentState", "A==="}},
       "payload.componentState is not base64"},
  };
  for (const Case& c : cases) {
    const Json r = reply(engine, c.cmd, c.payload);
    EXPECT_EQ(r["ok"], false) << c.cmd << " " << c.payload.dump();
    EXPECT_EQ(r["error"].value("message", ""), c.message) << c.cmd << " " << r.dump();
  }
  // The engine must still exit normally after all the refusals.
  end(engine);
}

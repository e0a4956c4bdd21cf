// Hosted plug-ins through the real engine process with the simulated driver
// recording: a load job of the test instrument onto a tab track, a published
// scale in the recording at the instrument's pitches, the gain effect's level,
// switching the effect off, removing the instrument, and the registry
// commands' refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "BundleJournal.h"
#include "EngineProcess.h"
#include "Recording.h"
#include "ReplyLines.h"
#include "SchedulePublisher.h"
#include "SignalMeasure.h"
#include "TempDir.h"
#include "asio/Wav.h"
#include "formats/ShmFormats.h"
#include "shm/Shm.h"

using Json = nlohmann::json;
using namespace VELMOR;
using TEST::EngineProcess;
using TEST::TempDir;

namespace {

constexpr int kTabTrack = 2;
constexpr int kScale[] = {60, 62, 64, 65, 67};
// The scale from 48,000 samples after play, a note every 12,000, each held for 10,000.
constexpr std::int64_t kFirstNote = 48000;
constexpr std::int64_t kNoteSpacing = 12000;
constexpr std::int64_t kNoteLength = 10000;

std::string line(const std::string& id, const std::string& cmd, const std::string& payload) {
  const bool heavy = cmd == "plugin.load" || cmd == "channel.load_instrument";
  return std::string(R"({"type":"request",)") + (heavy ? R"("class":"heavy",)" : "") + R"("id":")" + id +
         R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

Json reply(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  return Json::parse(engine.request(line("t", cmd, payload)));
}

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const Json r = reply(engine, cmd, payload);
  EXPECT_EQ(r["ok"], true) << cmd << ": " << r.dump();
  return r.value("payload", Json());
}

template <typename Done>
bool waitFor(Done done, int milliseconds = 60000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string simulatedDriver(const TempDir& dir, int rate) {
  // 128,000 frames, rendered as fast as the engine can once started.
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Hosting","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[)"
                                      << rate << R"(],
      "sampleType":"Float32","clock":"fast","maxBuffers":1000,"record":"out.wav"})";
  return dir.file("sim.json");
}

Json openStream(EngineProcess& engine) {
  int index = -1;
  const Json replyDrivers = call(engine, "engine.get_drivers_info");
  for (const Json& d : replyDrivers["drivers"]) {
    if (d["name"] == "Sim Hosting") index = d["index"];
  }
  EXPECT_GE(index, 0);
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})");
  return call(engine, "engine.open");
}

struct LoadOutcome {
  std::string firstState;
  std::string lastState;
  Json result;
};

LoadOutcome loadByJob(EngineProcess& engine, const std::string& bundle, int channelId) {
  LoadOutcome out;
  const Json begun = call(engine, "plugin.load.begin",
                          Json{{"path", TEST::hostedBundlePath(bundle)}, {"channelId", channelId}}.dump());
  const std::string job = R"({"jobId":)" + std::to_string(begun.value("jobId", 0)) + "}";
  waitFor([&] {
    out.lastState = call(engine, "plugin.load.status", job).value("state", "");
    if (out.firstState.empty()) out.firstState = out.lastState;
    return out.lastState == "succeeded" || out.lastState == "failed";
  });
  out.result = reply(engine, "plugin.load.result", job);
  return out;
}

void publishScale(EngineProcess& engine) {
  // A chunk sent before the engine's subscriber is up is never seen by it.
  ASSERT_TRUE(waitFor([&] {
    return engine.engineLog().find("midi.schedule.channel.subscriber.started") != std::string::npos;
  })) << engine.engineLog();
  VELMOR::TEST::SchedulePublisher publisher;
  ASSERT_EQ(publisher.open(engine.shmRoot()), "");
  ASSERT_TRUE(publisher.waitForSubscriber());
  FORMATS::MidiScheduleChunk chunk;
  chunk.sequence = 1;
  std::uint32_t sequence = 0;
  for (std::size_t n = 0; n < std::size(kScale); ++n) {
    for (const bool on : {true, false}) {
      FORMATS::MidiScheduleEvent& e = chunk.events[chunk.eventCount++];
      e.samplePosition = kFirstNote + static_cast<std::int64_t>(n) * kNoteSpacing + (on ? 0 : kNoteLength);
      e.tickPosition = static_cast<std::uint64_t>(e.samplePosition / 25);
      e.channelId = kTabTrack;
      e.status = on ? 0x90 : 0x80;
      e.data1 = static_cast<std::uint8_t>(kScale[n]);
      e.data2 = on ? 100 : 0;
      e.sequence = sequence++;
    }
  }
  chunk.firstTick = chunk.events[0].tickPosition;
  chunk.firstSample = chunk.events[0].samplePosition;
  chunk.lastTick = chunk.events[chunk.eventCount - 1].tickPosition;
  chunk.lastSample = chunk.events[chunk.eventCount - 1].samplePosition;
  ASSERT_EQ(publisher.send(chunk), SHM::ErrorCode::None);
  ASSERT_TRUE(waitFor([&] { return call(engine, "midi.schedule.channel_status")["receivedChunkCount"] == 1; }));
}

// Plays the published scale through to the end of the driver's buffers and
// returns the left channel of the recording.
std::vector<float> playAndRecord(EngineProcess& engine, const TempDir& dir) {
  call(engine, "transport.play");
  call(engine, "engine.start");
  // Until the driver's 1,000 buffers of 128 frames are all recorded.
  EXPECT_TRUE(TEST::waitForRecordedFrames(dir.file("out.wav"), 1000 * 128))
      << TEST::recordedFrames(dir.file("out.wav")) << " frames recorded";
  call(engine, "engine.stop");
  call(engine, "engine.close");
  ASIO::WavData wav;
  std::string error;
  EXPECT_TRUE(ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  std::vector<float> left;
  for (std::size_t f = 0; f < wav.frames(); ++f) left.push_back(wav.samples[f * wav.channels]);
  return left;
}

struct Note {
  double frequency = 0.0;
  double rms = 0.0;
};

// Each note's steady middle: past its onset, before its release. The engine
// places events by their ticks (120 BPM, 960 per quarter), which the schedule
// gives for 48,000 Hz: at another rate the notes move with it.
std::vector<Note> measureScale(const std::vector<float>& left, int rate) {
  std::vector<Note> out;
  for (std::size_t n = 0; n < std::size(kScale); ++n) {
    const std::int64_t onset = (kFirstNote + static_cast<std::int64_t>(n) * kNoteSpacing) * rate / 48000;
    const auto from = static_cast<std::size_t>(onset + 1000);
    const std::size_t to = from + 8000;
    Note note;
    note.frequency = TEST::zeroCrossingFrequency(left, from, to, rate);
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, left.size()); ++i) sum += static_cast<double>(left[i]) * left[i];
    note.rms = std::sqrt(sum / 8000.0);
    out.push_back(note);
  }
  return out;
}

double pitchOf(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

Json onlyPlugin(EngineProcess& engine) {
  const Json plugins = call(engine, "plugin.diagnostics")["plugins"];
  EXPECT_EQ(plugins.size(), 1u) << plugins.dump();
  return plugins.empty() ? Json() : plugins[0];
}

}  // namespace

// The instrument alone, then with the -6 dB gain effect after it, with that
// effect switched off, and removed again: one engine run each, so that every
// recording holds exactly one arrangement of the chain. The last run loads
// before the stream opens at another rate: engine.open prepares the plug-in
// again, or it would play out of tune.
TEST(PluginHostingProcess, AHostedInstrumentPlaysTheScheduleThroughItsChain) {
  enum class Chain { Instrument, WithGain, GainDisabled, InstrumentRemoved, OpenedAfterLoad };
  struct Case {
    Chain chain;
    const char* name;
    int rate;
  };
  const Case cases[] = {{Chain::Instrument, "instrument", 48000},
                        {Chain::WithGain, "with gain", 48000},
                        {Chain::GainDisabled, "gain disabled", 48000},
                        {Chain::InstrumentRemoved, "instrument removed", 48000},
                        {Chain::OpenedAfterLoad, "opened after the load", 44100}};
  std::vector<Note> alone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir, c.rate)}});
    if (c.chain != Chain::OpenedAfterLoad) openStream(engine);
    ASSERT_EQ(call(engine, "channel.add_midi_tab_track",
                   R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
              kTabTrack);
    const LoadOutcome load = loadByJob(engine, "Sine", kTabTrack);
    // A quick load may already have ended by the first look at its job.
    EXPECT_TRUE(load.firstState == "queued" || load.firstState == "running" || load.firstState == "succeeded")
        << load.firstState;
    ASSERT_EQ(load.lastState, "succeeded");
    ASSERT_EQ(load.result["ok"], true) << load.result.dump();
    EXPECT_EQ(load.result["payload"]["index"], 0);
    EXPECT_EQ(load.result["payload"]["pluginCategory"], "virtual_instrument");
    if (c.chain == Chain::WithGain || c.chain == Chain::GainDisabled) {
      const LoadOutcome gain = loadByJob(engine, "GainHalf", kTabTrack);
      ASSERT_EQ(gain.result["ok"], true) << gain.result.dump();
      EXPECT_EQ(gain.result["payload"]["index"], 1);
      EXPECT_EQ(gain.result["payload"]["pluginCategory"], "");
    }
    if (c.chain == Chain::GainDisabled) call(engine, "plugin.disable", R"({"index":1})");
    if (c.chain == Chain::InstrumentRemoved) {
      call(engine, "plugin.remove", R"({"index":0})");
      EXPECT_EQ(call(engine, "plugin.diagnostics")["plugins"], Json::array());
    }
    if (c.chain == Chain::OpenedAfterLoad) {
      // No built-in instrument is left on the channel: only the plug-in counts.
      EXPECT_EQ(openStream(engine)["repreparedProcessors"], 1);
      EXPECT_EQ(onlyPlugin(engine)["loaded"], true);
    }
    publishScale(engine);
    const Json before = c.chain == Chain::Instrument ? onlyPlugin(engine) : Json();
    const std::vector<Note> notes = measureScale(playAndRecord(engine, dir), c.rate);

    if (c.chain == Chain::InstrumentRemoved) {
      // The built-in instrument is back at the front of the chain and gets the notes.
      Json track;
      const Json replyChannels = call(engine, "channel.list");
      for (const Json& ch : replyChannels["channels"]) {
        if (ch["channelId"] == kTabTrack) track = ch;
      }
      EXPECT_EQ(track["hasFallbackInstrument"], true) << track.dump();
      EXPECT_EQ(track["fallbackNoteOnsFed"], 5) << track.dump();
      for (const Note& n : notes) EXPECT_GT(n.rms, 0.001);
    } else {
      // The test instrument's equal-tempered sines, at its pitches in every arrangement.
      for (std::size_t n = 0; n < notes.size(); ++n) {
        EXPECT_NEAR(notes[n].frequency, pitchOf(kScale[n]), pitchOf(kScale[n]) * 0.005) << "note " << n;
      }
    }
    switch (c.chain) {
      case Chain::Instrument: {
        alone = notes;
        for (const Note& n : notes) EXPECT_GT(n.rms, 0.01);
        const Json after = onlyPlugin(engine);
        EXPECT_EQ(before["processCalls"], 0);
        EXPECT_EQ(before["midiEventsFed"], 0);
        EXPECT_GT(after["processCalls"].get<std::uint64_t>(), 100u);
        EXPECT_EQ(after["midiEventsFed"], 10);
        EXPECT_EQ(after["loaded"], true);
        break;
      }
      case Chain::WithGain:
        for (std::size_t n = 0; n < notes.size() && n < alone.size(); ++n) {
          EXPECT_NEAR(20.0 * std::log10(notes[n].rms / alone[n].rms), -6.02, 0.1) << "note " << n;
        }
        break;
      case Chain::GainDisabled:
      case Chain::OpenedAfterLoad:
        for (std::size_t n = 0; n < notes.size() && n < alone.size(); ++n) {
          EXPECT_NEAR(notes[n].rms, alone[n].rms, alone[n].rms * 0.01) << "note " << n;
        }
        break;
      case Chain::InstrumentRemoved: break;
    }
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0);
  }
}

namespace {

// plugin.load answers once the whole load has ended: the simplest way to host one.
Json loadNow(EngineProcess& engine, const std::string& bundle, int channelId) {
  const Json r = Json::parse(
      engine.request(R"({"type":"request","class":"heavy","id":"load","cmd":"plugin.load","payload":)" +
                     Json{{"path", TEST::hostedBundlePath(bundle)}, {"channelId", channelId}}.dump() + "}"));
  EXPECT_EQ(r["ok"], true) << r.dump();
  return r.value("payload", Json());
}

Json channelEntry(EngineProcess& engine, int channelId) {
  const Json replyChannels = call(engine, "channel.list");
  for (const Json& c : replyChannels["channels"]) {
    if (c["channelId"] == channelId) return c;
  }
  return Json();
}

std::vector<int> listedIndexes(EngineProcess& engine) {
  std::vector<int> out;
  const Json replyPlugins = call(engine, "plugin.diagnostics");
  for (const Json& p : replyPlugins["plugins"]) out.push_back(p["index"]);
  return out;
}

struct Refusal {
  std::string cmd;
  std::string payload;
  std::string code;
  std::string message;
};

void expectRefusals(EngineProcess& engine, const std::vector<Refusal>& refusals) {
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    const Refusal& r = refusals[i];
    const std::string id = "r" + std::to_string(i);
    EXPECT_EQ(engine.request(line(id, r.cmd, r.payload)), errorLine(id, r.code, r.message))
        << r.cmd << " " << r.payload;
  }
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PluginHostingProcess, RegistryIndexesStayWithTheirPluginsAndRefusalsChangeNothing) {
  EngineProcess engine;
  EXPECT_EQ(engine.request(line("d", "plugin.diagnostics", "{}")), okLine("d", R"({"plugins":[]})"));
  ASSERT_EQ(call(engine, "channel.add_midi_tab_track",
                 R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
            kTabTrack);
  EXPECT_EQ(loadNow(engine, "Sine", kTabTrack)["index"], 0);
  EXPECT_EQ(loadNow(engine, "GainHalf", kTabTrack)["index"], 1);
  EXPECT_EQ(loadNow(engine, "Sine", 1)["index"], 2);  // the live-input channel
  EXPECT_EQ(channelEntry(engine, kTabTrack)["hasFallbackInstrument"], false);

  const std::string required = "payload.index is required";
  const std::string outOfRange = "Plugin index is out of range";
  expectRefusals(engine, {
                             {"plugin.enable", R"({"index":"1"})", "INVALID_ARGUMENT", required},
                             {"plugin.disable", R"({"index":-1})", "INVALID_ARGUMENT", required},
                             {"plugin.remove", R"({"index":1.0})", "INVALID_ARGUMENT", required},
                             {"plugin.enable", R"({"index":4294967296})", "INVALID_ARGUMENT", required},
                             {"plugin.remove", "{}", "INVALID_ARGUMENT", required},
                             {"plugin.disable", R"({"index":3})", "INVALID_ARGUMENT", outOfRange},
                         });
  EXPECT_EQ(listedIndexes(engine), (std::vector<int>{0, 1, 2}));

  // Switching is idempotent and leaves the plug-in loaded.
  for (const char* cmd : {"plugin.disable", "plugin.disable", "plugin.enable", "plugin.enable", "plugin.disable"}) {
    EXPECT_EQ(call(engine, cmd, R"({"index":1})"), Json::object()) << cmd;
  }
  const Json effect = call(engine, "plugin.diagnostics")["plugins"][1];
  EXPECT_EQ(effect["enabled"], false);
  EXPECT_EQ(effect["loaded"], true);

  // Removing the effect gives no built-in instrument back: the plug-in instrument owns the channel.
  call(engine, "plugin.remove", R"({"index":1})");
  EXPECT_EQ(channelEntry(engine, kTabTrack)["hasFallbackInstrument"], false);
  // Only remembered while the plug-in instrument owns the channel...
  EXPECT_EQ(
      call(engine, "channel.load_instrument", R"({"channelId":2,"instrument":"gm/sonivox.sf2#25"})")["remembered"],
      true);
  EXPECT_EQ(channelEntry(engine, kTabTrack)["hasFallbackInstrument"], false);
  // ...and installed when it goes; the live-input channel gets none.
  call(engine, "plugin.remove", R"({"index":0})");
  EXPECT_EQ(channelEntry(engine, kTabTrack)["hasFallbackInstrument"], true);
  call(engine, "plugin.remove", R"({"index":2})");
  EXPECT_EQ(channelEntry(engine, 1)["hasFallbackInstrument"], false);
  EXPECT_EQ(listedIndexes(engine), std::vector<int>{});

  // New loads take new slots; the emptied ones are never valid again.
  EXPECT_EQ(loadNow(engine, "GainHalf", kTabTrack)["index"], 3);
  EXPECT_EQ(listedIndexes(engine), std::vector<int>{3});
  expectRefusals(engine, {{"plugin.enable", R"({"index":0})", "INVALID_ARGUMENT", outOfRange},
                          {"plugin.remove", R"({"index":1})", "INVALID_ARGUMENT", outOfRange}});
  call(engine, "channel.remove", R"({"channelId":2})");
  expectRefusals(engine, {{"plugin.enable", R"({"index":3})", "INVALID_ARGUMENT", outOfRange}});
  EXPECT_EQ(listedIndexes(engine), std::vector<int>{});

  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  // A refused index writes its start event and nothing more.
  EXPECT_EQ(count(log, R"("event":"plugin.enable.start")"), 4u);
  EXPECT_EQ(count(log, R"("event":"plugin.enable.done")"), 2u);
  EXPECT_EQ(count(log, R"("event":"plugin.remove.start")"), 4u);
  EXPECT_EQ(count(log, R"("event":"plugin.remove.done")"), 3u);
  EXPECT_NE(log.find(R"("event":"plugin.disable.done","command":"plugin.disable","payload":{"index":1})"),
            std::string::npos);
  EXPECT_NE(log.find(R"("event":"instrument.remembered")"), std::string::npos);
}

// Without a running stream nothing drains the channel ring.
TEST(PluginHostingProcess, ARemoveThatFindsTheRingFullLeavesTheUnloadedPluginInItsSlot) {
  EngineProcess engine;
  loadNow(engine, "GainHalf", 1);
  // The live channel and the plug-in's attach took 2 of the 127 usable slots.
  const char* live = R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":1})";
  for (int i = 0; i < 125; ++i) call(engine, "channel.add_live_instrument", live);
  expectRefusals(engine, {{"plugin.remove", R"({"index":0})", "BUSY", "Channel command queue is full"}});
  const Json plugins = call(engine, "plugin.diagnostics")["plugins"];
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["loaded"], false);
  EXPECT_EQ(plugins[0]["path"], "");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  EXPECT_NE(engine.engineLog().find(R"("event":"plugin.remove.fail","command":"plugin.remove",)"
                                    R"("payload":{"index":0,"reason":"channel command queue is full"})"),
            std::string::npos);
}

TEST(PluginHostingProcess, EditorCommandsWithoutADisplayAnswerTheirErrors) {
  EngineProcess engine({"--json"}, {{"DISPLAY", std::nullopt}});
  expectRefusals(engine, {{"plugin.ui.open", "{}", "INVALID_ARGUMENT", "Plugin index is out of range"}});
  loadNow(engine, "Sine", 1);
  expectRefusals(engine, {
                             {"plugin.ui.focus", "{}", "INVALID_ARGUMENT", "payload.index is required"},
                             {"plugin.ui.focus", R"({"index":-1})", "INVALID_ARGUMENT", "payload.index is required"},
                             {"plugin.ui.focus", R"({"index":1})", "INVALID_ARGUMENT", "Plugin index is out of range"},
                             {"plugin.ui.focus", R"({"index":0})", "NOT_FOUND", "Plugin UI is not open"},
                             {"plugin.ui.open", R"({"index":0,"x":-5})", "INTERNAL", "Cannot open X display"},
                         });
  EXPECT_EQ(engine.request(line("c", "plugin.ui.close", "{}")), okLine("c", "{}"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  EXPECT_EQ(count(log, R"("event":"plugin.ui.open.start")"), 2u);
  EXPECT_EQ(count(log, R"("event":"plugin.ui.open.fail")"), 1u);
  // -5 is no plain unsigned number: the window would have been centred.
  EXPECT_NE(log.find(R"("payload":{"index":0,"x":-1,"y":-1,"panelWidth":0,"panelHeight":0})"), std::string::npos);
  EXPECT_NE(log.find(R"("event":"plugin.ui.open.fail","command":"plugin.ui.open",)"
                     R"("payload":{"index":0,"reason":"Cannot open X display"})"),
            std::string::npos);
  EXPECT_EQ(count(log, R"("event":"plugin.ui.focus.start")"), 2u);  // none for the unreadable indexes
  EXPECT_NE(log.find(R"("event":"plugin.ui.focus.fail","command":"plugin.ui.focus",)"
                     R"("payload":{"index":0,"reason":"Plugin UI is not open"})"),
            std::string::npos);
  EXPECT_EQ(count(log, R"("event":"plugin.ui.close.done")"), 1u);
}

namespace {

std::string realBundle(const std::string& name) {
  return std::string(VELMOR_SOURCE_DIR) + "/../shared/testdata/plugins/" + name + ".vst3";
}

}  // namespace

// The toolkit's host checker ends the process when its controller is called on
// a thread other than the one it was made on. Loaded through the engine, then
// rebuilt by reopening the stream at another block size, played and shut down,
// it finds every call on its own thread, and what it tells its controller names
// no fault of the host (its first 94 report numbers are faults).
TEST(PluginHostingProcess, TheHostCheckerIsRebuiltOnItsOwnThreadWhenTheStreamReopens) {
  if (!std::filesystem::exists(realBundle("host-checker"))) GTEST_SKIP() << "../shared/testdata/plugins is absent";
#ifdef VELMOR_SANITIZED
  GTEST_SKIP() << "host-checker asks aligned_alloc for a size that is no multiple of the alignment, which "
                  "AddressSanitizer refuses by ending the process";
#endif
  TempDir dir;
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriver(dir, 48000)}});
  EXPECT_EQ(openStream(engine)["framesPerBuffer"], 128);
  ASSERT_EQ(call(engine, "channel.add_midi_tab_track",
                 R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
            kTabTrack);
  const Json load =
      Json::parse(engine.request(R"({"type":"request","class":"heavy","id":"load","cmd":"plugin.load","payload":)" +
                                 Json{{"path", realBundle("host-checker")}, {"channelId", kTabTrack}}.dump() + "}"));
  ASSERT_EQ(load["ok"], true) << load.dump();

  call(engine, "engine.close");
  const Json drivers = call(engine, "engine.get_drivers_info");
  int index = -1;
  for (const Json& d : drivers["drivers"]) {
    if (d["name"] == "Sim Hosting") index = d["index"];
  }
  call(engine, "engine.apply_driver_config", R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":256})");
  const Json reopened = call(engine, "engine.open");
  EXPECT_EQ(reopened["framesPerBuffer"], 256);
  EXPECT_GE(reopened["repreparedProcessors"].get<int>(), 1) << reopened.dump();
  call(engine, "engine.start");
  call(engine, "transport.play", "{}");
  EXPECT_TRUE(waitFor([&] {
    const Json plugins = call(engine, "plugin.diagnostics")["plugins"];
    return plugins.size() == 1 && plugins[0].value("processCalls", 0) > 50;
  })) << call(engine, "plugin.diagnostics").dump();
  const Json plugin = call(engine, "plugin.diagnostics")["plugins"][0];
  EXPECT_EQ(plugin["loaded"], true);
  EXPECT_EQ(plugin["processErrors"], 0);
  call(engine, "engine.stop");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0) << engine.stdErr();

  constexpr long kFirstFeatureReport = 94;
  const std::string log = engine.engineLog();
  const std::regex report(R"(id=LogEvent, ID=(\d+))");
  int reports = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), report); it != std::sregex_iterator(); ++it) {
    ++reports;
    EXPECT_GE(std::stol((*it)[1].str()), kFirstFeatureReport) << it->str();
  }
  EXPECT_GT(reports, 0);
}

// The two classes of the toolkit's gain module through one engine while it
// plays: each loads by its id onto the tab track, processes, and is removed
// before the other comes (so the module is left and entered again between them),
// twice round.
TEST(PluginHostingProcess, TheClassesOfTheRealGainModuleLoadProcessAndGoInTurn) {
  if (!std::filesystem::exists(realBundle("again"))) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  const char* classes[] = {"84E8DE5F92554F5396FAE4133C935A18", "41347FD6FED64094AFBB12B7DBA1D441",
                           "84E8DE5F92554F5396FAE4133C935A18", "41347FD6FED64094AFBB12B7DBA1D441"};
  TempDir dir;
  // In real time, for as long as the test takes.
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Hosting","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"realtime"})";
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}});
  openStream(engine);
  ASSERT_EQ(call(engine, "channel.add_midi_tab_track",
                 R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"],
            kTabTrack);
  call(engine, "engine.start");
  call(engine, "transport.play", "{}");
  int index = 0;
  for (const char* classId : classes) {
    SCOPED_TRACE(classId);
    const Json load = Json::parse(engine.request(
        R"({"type":"request","class":"heavy","id":"load","cmd":"plugin.load","payload":)" +
        Json{{"path", realBundle("again")}, {"channelId", kTabTrack}, {"classId", classId}}.dump() + "}"));
    ASSERT_EQ(load["ok"], true) << load.dump();
    EXPECT_EQ(load["payload"]["index"], index);
    EXPECT_EQ(load["payload"]["classId"], classId);
    EXPECT_TRUE(waitFor([&] {
      const Json plugins = call(engine, "plugin.diagnostics")["plugins"];
      return plugins.size() == 1 && plugins[0].value("processCalls", 0) > 20;
    })) << call(engine, "plugin.diagnostics").dump();
    const Json plugin = call(engine, "plugin.diagnostics")["plugins"][0];
    EXPECT_EQ(plugin["classId"], classId);
    EXPECT_EQ(plugin["processErrors"], 0);
    call(engine, "plugin.remove", Json{{"index", index}}.dump());
    EXPECT_EQ(call(engine, "plugin.diagnostics")["plugins"], Json::array());
    ++index;
  }
  call(engine, "engine.stop");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0) << engine.stdErr();
}

// Built-in instruments through the real engine process: the default instrument of a
// tab-track channel, channel.load_instrument's replies and refusals (bank files
// that would hold the engine among them), a swap while the simulated driver
// streams, and held notes across a re-open at another rate.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "EngineProcess.h"
#include "Recording.h"
#include "ReplyLines.h"
#include "SchedulePublisher.h"
#include "SoundFontTestBank.h"
#include "SpectrumPeak.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using namespace VELMOR::TEST;

namespace {

std::string req(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "channel.load_instrument" ? R"("class":"heavy",)" : "";
  return R"({)" + heavy + R"("type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

std::string loadLine(const std::string& id, int channel, const std::string& instrument) {
  return req(id, "channel.load_instrument",
             R"({"channelId":)" + std::to_string(channel) + R"(,"instrument":)" + Json(instrument).dump() + "}");
}

const char* kTabTrack = R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})";

void writeSineBank(const std::string& path) {
  TestBank b;
  b.addSine(440.0, 44100, 69);
  b.instruments.push_back({"sine", {{amount(54, 1), sampleId(0)}}});
  b.presets.push_back({"Sine", 0, 0, {{instrument(0)}}});
  b.presets.push_back({"Sine four", 4, 0, {{instrument(0)}}});
  const std::vector<std::uint8_t> bytes = b.bytes();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Json channelEntry(EngineProcess& engine, int channelId) {
  const Json list = Json::parse(engine.request(req("list", "channel.list")));
  for (const Json& c : list["payload"]["channels"]) {
    if (c["channelId"] == channelId) return c;
  }
  return Json();
}

}  // namespace

TEST(InstrumentProcess, TabTrackStartsWithTheInstalledGeneralMidiBank) {
  EngineProcess engine({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
  EXPECT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  const Json entry = channelEntry(engine, 2);
  EXPECT_EQ(entry["hasFallbackInstrument"], true);
  EXPECT_EQ(entry["fallbackActiveVoices"], 0);
  EXPECT_EQ(entry["fallbackNoteOnsFed"], 0);
  EXPECT_EQ(entry["fallbackMappedArticulations"], 0);
  // The build lays the bank out beside the engine: it is read from there, not from the blob.
  EXPECT_EQ(engine.request(loadLine("b", 2, "gm/sonivox.sf2#25")),
            okLine("b", R"({"channelId":2,"instrument":"gm/sonivox.sf2#25","mappedArticulations":0,"presets":132,)"
                        R"("program":25,"drums":false,"embedded":false,"firstUnknownOpcode":""})"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  EXPECT_NE(log.find(R"("event":"instrument.fallback.install")"), std::string::npos);
  EXPECT_NE(log.find(R"("event":"instrument.load")"), std::string::npos);
}

TEST(InstrumentProcess, LoadRepliesAndRefusals) {
  TempDir outside;
  TempDir instruments;
  writeSineBank(instruments.file("sine.sf2"));
  writeSineBank(outside.file("elsewhere.sf2"));
  std::filesystem::create_symlink(outside.file("elsewhere.sf2"), instruments.file("link.sf2"));
  EngineProcess engine({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", instruments.path()}});
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));

  struct Case {
    std::string line;
    std::string expected;
  };
  const std::string notLoaded = "Instrument could not be loaded: ";
  const Case cases[] = {
      // No sonivox.sf2 in this folder: the bank linked into the engine plays.
      {loadLine("c1", 2, "gm/sonivox.sf2#25"),
       okLine("c1", R"({"channelId":2,"instrument":"gm/sonivox.sf2#25","mappedArticulations":0,"presets":132,)"
                    R"("program":25,"drums":false,"embedded":true,"firstUnknownOpcode":""})")},
      {loadLine("c2", 2, "sine.sf2#4"),
       okLine("c2", R"({"channelId":2,"instrument":"sine.sf2#4","mappedArticulations":0,"presets":2,)"
                    R"("program":4,"drums":false,"embedded":false,"firstUnknownOpcode":""})")},
      {loadLine("c3", 2, "missing.sf2#1"), errorLine("c3", "NOT_FOUND", notLoaded + "missing.sf2#1")},
      {loadLine("c4", 2, "guitar/clean.sfz"), errorLine("c4", "NOT_FOUND", notLoaded + "guitar/clean.sfz")},
      {loadLine("c5", 2, "link.sf2"), errorLine("c5", "NOT_FOUND", notLoaded + "link.sf2")},
      {loadLine("c6", 2, "../x.sfz"), errorLine("c6", "INVALID_ARGUMENT", "payload.instrument must not contain '..'")},
      {loadLine("c7", 2, "a..b.sfz"), errorLine("c7", "INVALID_ARGUMENT", "payload.instrument must not contain '..'")},
      {loadLine("c8", 2, outside.file("elsewhere.sf2")),
       errorLine("c8", "INVALID_ARGUMENT", "payload.instrument must be a path inside the instruments folder")},
      {loadLine("c9", 2, ""), errorLine("c9", "INVALID_ARGUMENT", "payload.instrument is required")},
      {req("c10", "channel.load_instrument", R"({"instrument":"sine.sf2"})"),
       errorLine("c10", "INVALID_ARGUMENT", "payload.channelId is required")},
      {loadLine("c11", 9, "sine.sf2"), errorLine("c11", "NOT_FOUND", "Channel id is unknown")},
      // A live-input channel has no built-in instrument until one is loaded.
      {loadLine("c12", 1, "sine.sf2"),
       okLine("c12", R"({"channelId":1,"instrument":"sine.sf2","mappedArticulations":0,"presets":2,)"
                     R"("program":-1,"drums":false,"embedded":false,"firstUnknownOpcode":""})")},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.request(c.line), c.expected) << c.line;

  // The failed loads left the sine bank of c2 in place.
  EXPECT_EQ(channelEntry(engine, 2)["hasFallbackInstrument"], true);
  EXPECT_EQ(channelEntry(engine, 1)["hasFallbackInstrument"], true);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  EXPECT_NE(log.find(R"("event":"instrument.fallback.load.fail")"), std::string::npos);
  EXPECT_NE(log.find(instruments.file("missing.sf2#1")), std::string::npos);
  EXPECT_NE(log.find(R"("event":"instrument.path.refused")"), std::string::npos);
}

// Without a running stream nothing drains the channel ring: it fills up.
TEST(InstrumentProcess, AFullRingKeepsTheWorkingInstrument) {
  TempDir instruments;
  writeSineBank(instruments.file("sine.sf2"));
  EngineProcess engine({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", instruments.path()}});
  // 1 slot for the live channel, 2 for the tab track and its instrument.
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  const char* live = R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":1})";
  for (int i = 0; i < 123; ++i) engine.request(req("l" + std::to_string(i), "channel.add_live_instrument", live));
  // One slot is left: the swap needs two, so it is refused and the old instrument stays.
  EXPECT_EQ(engine.request(loadLine("b", 2, "sine.sf2#4")), errorLine("b", "BUSY", "Channel command queue is full"));
  EXPECT_EQ(channelEntry(engine, 2)["hasFallbackInstrument"], true);
  // A new tab track takes the last slot; its instrument finds no room.
  EXPECT_EQ(engine.request(req("c", "channel.add_midi_tab_track", kTabTrack)),
            okLine("c", R"({"channelId":126,"sourceType":"midi_tab_track"})"));
  EXPECT_EQ(channelEntry(engine, 126)["hasFallbackInstrument"], false);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  EXPECT_NE(engine.engineLog().find(R"("event":"instrument.fallback.install.fail")"), std::string::npos);
}

// Instruments are swapped while the simulated driver streams and records.
TEST(InstrumentProcess, SwapsWhileTheSimulatedDriverStreams) {
  TempDir dir;
  writeSineBank(dir.file("sine.sf2"));
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Inst","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[44100],
      "sampleType":"Float32","clock":"fast","maxBuffers":2000,"record":"out.wav"})";
  EngineProcess engine({"--json"},
                       {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}, {"VELMOR_INSTRUMENTS_DIR", dir.path()}});
  const Json drivers = Json::parse(engine.request(req("d", "engine.get_drivers_info")))["payload"]["drivers"];
  int index = -1;
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Inst") index = d["index"];
  }
  ASSERT_GE(index, 0);
  ASSERT_NE(engine
                .request(req("s", "engine.apply_driver_config",
                             R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})"))
                .find(R"("ok":true)"),
            std::string::npos);
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  const Json opened = Json::parse(engine.request(req("o", "engine.open")));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["payload"]["repreparedProcessors"], 1);  // the default instrument follows the stream
  ASSERT_NE(engine.request(req("g", "engine.start")).find(R"("ok":true)"), std::string::npos);
  for (int i = 0; i < 10; ++i) {
    const std::string spec = i % 2 == 0 ? "sine.sf2#4" : "gm/sonivox.sf2#" + std::to_string(i);
    const Json reply = Json::parse(engine.request(loadLine("s" + std::to_string(i), 2, spec)));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
  }
  // Until the driver's 2000 buffers are all recorded.
  EXPECT_TRUE(VELMOR::TEST::waitForRecordedFrames(dir.file("out.wav"), 2000 * 128))
      << VELMOR::TEST::recordedFrames(dir.file("out.wav")) << " frames recorded";
  engine.request(req("t", "engine.stop"));
  engine.request(req("u", "engine.close"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  EXPECT_GT(wav.frames(), 0u);
  for (float s : wav.samples) ASSERT_EQ(s, 0.0f);  // no note was played: the swaps are silent
}

// Bank files that would hold the control thread, and every request behind it: a
// FIFO nobody writes (its open would block for good), a folder, and a sparse
// bank over 1 GiB (refused by its size, never read). Each answers at once.
TEST(InstrumentProcess, BanksThatWouldHoldTheEngineAreRefusedUnread) {
  TempDir instruments;
  ASSERT_EQ(::mkfifo(instruments.file("pipe.sf2").c_str(), 0600), 0);
  std::filesystem::create_directory(instruments.file("folder.sf2"));
  { std::ofstream(instruments.file("huge.sf2")) << "RIFF"; }
  std::filesystem::resize_file(instruments.file("huge.sf2"), (std::uintmax_t{1} << 30) + 1);
  writeSineBank(instruments.file("sine.sf2"));
  EngineProcess engine({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", instruments.path()}});
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  ASSERT_NE(engine.request(loadLine("b", 2, "sine.sf2")).find(R"("ok":true)"), std::string::npos);

  struct Case {
    const char* spec;
    const char* reason;
  };
  const Case cases[] = {
      {"pipe.sf2", "not a regular file"},
      {"folder.sf2#2", "not a regular file"},
      {"huge.sf2#3", "larger than 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // A hang never answers; a refusal does, long before this limit.
    ASSERT_TRUE(engine.send(loadLine(c.spec, 2, c.spec) + "\n"));
    EXPECT_EQ(engine.readLine(60000).value_or("<no answer>"),
              errorLine(c.spec, "NOT_FOUND", std::string("Instrument could not be loaded: ") + c.spec));
  }
  EXPECT_NE(engine.request(req("s", "engine.status")).find(R"("ok":true)"), std::string::npos);
  // The working instrument stayed.
  EXPECT_EQ(channelEntry(engine, 2)["hasFallbackInstrument"], true);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);

  std::vector<std::string> reasons;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    if (!record.is_discarded() && record["event"] == "instrument.fallback.load.fail") {
      reasons.push_back(record["payload"].value("reason", ""));
    }
  }
  ASSERT_EQ(reasons.size(), std::size(cases));
  for (std::size_t i = 0; i < reasons.size(); ++i) EXPECT_EQ(reasons[i], cases[i].reason);
}

namespace {

struct SimulatedRun {
  std::string name;
  int rate;
  int buffers;  // of 128 frames, as fast as the engine takes them
};

std::string simulatedDriverFile(const TempDir& dir, const SimulatedRun& run) {
  const std::string path = dir.file(run.name + ".json");
  std::ofstream(path) << R"({"name":")" << run.name << R"(","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[)"
                      << run.rate << R"(],"sampleType":"Float32","clock":"fast","maxBuffers":)" << run.buffers
                      << R"(,"record":")" << run.name << R"(.wav"})";
  return path;
}

int driverIndex(EngineProcess& engine, const std::string& name) {
  const Json drivers = Json::parse(engine.request(req("d", "engine.get_drivers_info")))["payload"]["drivers"];
  for (const auto& d : drivers) {
    if (d["name"] == name) return d["index"];
  }
  return -1;
}

std::vector<float> leftChannel(const std::string& wavPath) {
  VELMOR::ASIO::WavData wav;
  std::string error;
  EXPECT_TRUE(VELMOR::ASIO::readWav(wavPath, wav, error)) << error;
  std::vector<float> left;
  for (std::size_t f = 0; f < wav.frames(); ++f) left.push_back(wav.samples[f * wav.channels]);
  return left;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

bool streamStartedAndRecorded(EngineProcess& engine, const TempDir& dir, const SimulatedRun& run) {
  const int index = driverIndex(engine, run.name);
  if (index < 0) return false;
  if (engine
          .request(req("c", "engine.apply_driver_config",
                       R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})"))
          .find(R"("ok":true)") == std::string::npos) {
    return false;
  }
  if (engine.request(req("o", "engine.open")).find(R"("ok":true)") == std::string::npos) return false;
  if (engine.request(req("g", "engine.start")).find(R"("ok":true)") == std::string::npos) return false;
  // The driver stops switching after its buffers: the recording then holds them all.
  const bool recorded = VELMOR::TEST::waitForRecordedFrames(dir.file(run.name + ".wav"), run.buffers * 128u);
  engine.request(req("t", "engine.stop"));
  engine.request(req("u", "engine.close"));
  return recorded;
}

}  // namespace

// A note held while the stream is opened again at another rate: the voice was
// set up for the old rate and would go on sounding out of tune (440 Hz at 48 kHz
// becomes 404 Hz at 44.1 kHz). The re-open releases it; a note begun after the
// re-open sounds at its pitch.
TEST(InstrumentProcess, AReopenAtAnotherRateReleasesHeldNotes) {
  TempDir dir;
  writeSineBank(dir.file("sine.sf2"));
  const SimulatedRun first{"Sim 48k", 48000, 200};   // samples 0 to 25,600
  const SimulatedRun second{"Sim 44k", 44100, 400};  // samples 25,600 to 76,800 at 44.1 kHz
  EngineProcess engine(
      {"--json"}, {{"VELMOR_ASIO_DRIVERS", simulatedDriverFile(dir, first) + ":" + simulatedDriverFile(dir, second)},
                   {"VELMOR_INSTRUMENTS_DIR", dir.path()}});
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  ASSERT_NE(engine.request(loadLine("b", 2, "sine.sf2")).find(R"("ok":true)"), std::string::npos);
  // A4 from tick 192 (sample 4,800 at 48 kHz) to long after both runs; A5 from
  // tick 2,400, which the second run reaches 29,525 frames into its recording.
  const std::string published = publishSchedule(
      engine.shmRoot(), 2, {{192, 0x90, 69, 100}, {2400, 0x90, 81, 100}, {96000, 0x80, 69, 0}, {96000, 0x80, 81, 0}});
  ASSERT_EQ(published, "");
  bool received = false;
  for (int i = 0; i < 6000 && !received; ++i) {
    const Json status = Json::parse(engine.request(req("m", "midi.schedule.channel_status")));
    received = status["payload"].value("receivedChunkCount", 0) == 1;
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(received);
  ASSERT_NE(engine.request(req("p", "transport.play")).find(R"("ok":true)"), std::string::npos);
  ASSERT_TRUE(streamStartedAndRecorded(engine, dir, first));
  ASSERT_TRUE(streamStartedAndRecorded(engine, dir, second));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);

  const std::vector<float> before = leftChannel(dir.file(first.name + ".wav"));
  ASSERT_GE(before.size(), 25600u);
  EXPECT_NEAR(spectrumPeakFrequency(before, 8192, 16384, 48000), 440.0, 0.5);
  const std::vector<float> after = leftChannel(dir.file(second.name + ".wav"));
  ASSERT_GE(after.size(), 51200u);
  // Silent after the release's short fade, until A5 begins.
  EXPECT_LT(rms(after, 2048, 29000), 1e-4);
  EXPECT_NEAR(spectrumPeakFrequency(after, 32768, 16384, 44100), 880.0, 1.0);
}

// Every tab track plays the General MIDI bank; the engine holds one decoded copy of it for all
// of them, and no more channels than it can hold. Past the maximum an add is refused, and the
// engine goes on serving.
TEST(InstrumentProcess, ChannelsPastTheMaximumAreRefusedAndTheNextRequestIsServed) {
  TempDir dir;
  // Blocks as fast as the engine takes them, with no end: the channel ring drains at once.
  const std::string driver = dir.file("endless.json");
  std::ofstream(driver) << R"({"name":"Sim Endless","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[48000],
      "sampleType":"Float32","clock":"fast"})";
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", driver}, {"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
  const int index = driverIndex(engine, "Sim Endless");
  ASSERT_GE(index, 0);
  ASSERT_NE(engine
                .request(req("c", "engine.apply_driver_config",
                             R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})"))
                .find(R"("ok":true)"),
            std::string::npos);
  ASSERT_NE(engine.request(req("o", "engine.open")).find(R"("ok":true)"), std::string::npos);
  ASSERT_NE(engine.request(req("g", "engine.start")).find(R"("ok":true)"), std::string::npos);

  // The live-input channel and 255 tab tracks. A loaded machine may leave the audio thread
  // behind the requests for a while: a full ring is asked again.
  std::vector<int> added;
  for (int attempt = 0; added.size() < 255 && attempt < 20000; ++attempt) {
    const Json r = Json::parse(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)));
    if (r["ok"] == true) {
      added.push_back(r["payload"]["channelId"]);
    } else {
      ASSERT_EQ(r["error"]["message"], "Channel command queue is full") << r.dump();
    }
  }
  ASSERT_EQ(added.size(), 255u);

  const std::string refusal = "The engine holds 256 channels, its maximum; remove a channel first";
  for (const char* cmd : {"channel.add_midi_tab_track", "channel.add_live_instrument"}) {
    SCOPED_TRACE(cmd);
    const std::string payload = std::string(cmd) == "channel.add_live_instrument"
                                    ? R"({"inputDeviceId":0,"inputChannelOffset":0,"inputChannelCount":2})"
                                    : kTabTrack;
    const Json r = Json::parse(engine.request(req("full", cmd, payload)));
    EXPECT_EQ(r["id"], "full");
    EXPECT_EQ(r["error"]["code"], "BUSY");
    EXPECT_EQ(r["error"]["message"], refusal);
    EXPECT_EQ(r["error"]["details"], Json::parse(R"({"maxChannels":256})"));
  }
  const Json list = Json::parse(engine.request(req("l", "channel.list")));
  ASSERT_EQ(list["payload"]["channels"].size(), 256u);

  // One removed makes room for one.
  auto untilRoomInTheRing = [&](const std::string& line) {
    Json r;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      r = Json::parse(engine.request(line));
      if (r["ok"] == true || r["error"]["message"] != "Channel command queue is full") break;
    }
    return r;
  };
  const Json removed =
      untilRoomInTheRing(req("r", "channel.remove", R"({"channelId":)" + std::to_string(added[7]) + "}"));
  EXPECT_EQ(removed["ok"], true) << removed.dump();
  const Json again = untilRoomInTheRing(req("b", "channel.add_midi_tab_track", kTabTrack));
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(Json::parse(engine.request(req("s", "engine.status")))["ok"], true);
  engine.request(req("t", "engine.stop"));
  engine.request(req("u", "engine.close"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}

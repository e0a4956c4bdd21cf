// Built-in instruments through the real engine process: the default instrument of a
// tab-track channel, channel.load_instrument's replies and refusals, and a swap
// while the simulated driver streams.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "EngineProcess.h"
#include "ReplyLines.h"
#include "SoundFontTestBank.h"
#include "TempDir.h"
#include "asio/Wav.h"

using Json = nlohmann::json;
using namespace VELMOR::TEST;

namespace {

// Builds one request line. The id, command and payload are pasted in as they are, so the payload
// must already be valid JSON. Loading an instrument also carries the class "heavy", which the
// other commands leave out.
std::string req(const std::string& id, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "channel.load_instrument" ? R"("class":"heavy",)" : "";
  return R"({)" + heavy + R"("type":"request","id":")" + id + R"(","cmd":")" + cmd + R"(","payload":)" + payload + "}";
}

// The instrument text goes through Json::dump, which quotes and escapes it, so any path can be
// passed, even an empty one.
std::string loadLine(const std::string& id, int channel, const std::string& instrument) {
  return req(id, "channel.load_instrument",
             R"({"channelId":)" + std::to_string(channel) + R"(,"instrument":)" + Json(instrument).dump() + "}");
}

const char* kTabTrack = R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})";

// Writes a bank with two presets, programs 0 and 4, that share one sine instrument; "sine.sf2#4"
// picks the second, and replies report "presets":2. The temporary stream closes at the end of its
// statement, so the file is complete when the function returns.
void writeSineBank(const std::string& path) {
  TestBank b;
  b.addSine(440.0, 44100, 69);
  b.instruments.push_back({"sine", {{amount(54, 1), sampleId(0)}}});
  b.presets.push_back({"Sine", 0, 0, {{instrument(0)}}});
  b.presets.push_back({"Sine four", 4, 0, {{instrument(0)}}});
  const std::vector<std::uint8_t> bytes = b.bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Asks the engine for its current channel list and picks out one entry; a null value means that
// the channel is not listed.
Json channelEntry(EngineProcess& engine, int channelId) {
  const Json list = Json::parse(engine.request(req("list", "channel.list")));
  for (const Json& c : list["payload"]["channels"]) {
    if (c["channelId"] == channelId) return c;
  }
  return Json();
}

}  // namespace

TEST(InstrumentProcess, TabTrackStartsWithTheInstalledGeneralMidiBank) {
  // No instruments folder is named here, so the engine has to find the bank by itself.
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
  // The log is read only after the engine has exited, when nothing more can be written to it.
  const std::string log = engine.engineLog();
  EXPECT_NE(log.find(R"("event":"instrument.fallback.install")"), std::string::npos);
  EXPECT_NE(log.find(R"("event":"instrument.load")"), std::string::npos);
}

TEST(InstrumentProcess, LoadRepliesAndRefusals) {
  // The same valid bank is written inside and outside the instruments folder, so a refusal of the
  // outside one comes from where it lies, not from what it holds.
  TempDir outside;
  TempDir instruments;
  writeSineBank(instruments.file("sine.sf2"));
  writeSineBank(outside.file("elsewhere.sf2"));
  // The link's own name lies inside the folder but its target does not, so checking the text of
  // the path alone would let it through.
  std::filesystem::create_symlink(outside.file("elsewhere.sf2"), instruments.file("link.sf2"));
  EngineProcess engine({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", instruments.path()}});
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));

  struct Case {
    std::string line;
    std::string expected;
  };
  const std::string notLoaded = "Instrument could not be loaded: ";
  // The cases run in order on one engine, so each starts from the state the earlier ones left.
  // Paths refused by their text alone answer INVALID_ARGUMENT: any "..", even inside a name as in
  // "a..b.sfz", an absolute path, or an empty one. Paths that pass but lead to no usable file
  // answer NOT_FOUND, and so does an unknown channel. A spec without "#" reports program -1.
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
  // Whole lines are compared, so the order of the fields in a reply is part of what is checked.
  for (const Case& c : cases) EXPECT_EQ(engine.request(c.line), c.expected) << c.line;

  // The failed loads left the sine bank of c2 in place.
  EXPECT_EQ(channelEntry(engine, 2)["hasFallbackInstrument"], true);
  // Channel 1 has an instrument only because c12 loaded one.
  EXPECT_EQ(channelEntry(engine, 1)["hasFallbackInstrument"], true);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string log = engine.engineLog();
  EXPECT_NE(log.find(R"("event":"instrument.fallback.load.fail")"), std::string::npos);
  // The reply names the instrument as it was asked for, while the log holds the full path inside
  // the folder.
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
  // With the 3 slots above, 123 adds make 126 used, and one more fills the ring. They take channel
  // ids 3 to 125, so the id 126 expected further down also shows that none of them was refused.
  for (int i = 0; i < 123; ++i) engine.request(req("l" + std::to_string(i), "channel.add_live_instrument", live));
  // One slot is left: the swap needs two, so it is refused and the old instrument stays.
  EXPECT_EQ(engine.request(loadLine("b", 2, "sine.sf2#4")), errorLine("b", "BUSY", "Channel command queue is full"));
  // The refused swap must not use up the last slot either, because the next request depends on it.
  EXPECT_EQ(channelEntry(engine, 2)["hasFallbackInstrument"], true);
  // A new tab track takes the last slot; its instrument finds no room.
  EXPECT_EQ(engine.request(req("c", "channel.add_midi_tab_track", kTabTrack)),
            okLine("c", R"({"channelId":126,"sourceType":"midi_tab_track"})"));
  // Adding the track succeeds even though its instrument does not fit: the channel stays, without
  // an instrument.
  EXPECT_EQ(channelEntry(engine, 126)["hasFallbackInstrument"], false);
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  EXPECT_NE(engine.engineLog().find(R"("event":"instrument.fallback.install.fail")"), std::string::npos);
}

// Instruments are swapped while the simulated driver streams and records.
TEST(InstrumentProcess, SwapsWhileTheSimulatedDriverStreams) {
  // One folder holds the driver description, the recording and the instruments.
  TempDir dir;
  writeSineBank(dir.file("sine.sf2"));
  std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Inst","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":128,"granularity":-1},"sampleRates":[44100],
      "sampleType":"Float32","clock":"fast","maxBuffers":2000,"record":"out.wav"})";
  EngineProcess engine({"--json"}, {{"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}, {"VELMOR_INSTRUMENTS_DIR", dir.path()}});
  const Json drivers = Json::parse(engine.request(req("d", "engine.get_drivers_info")))["payload"]["drivers"];
  int index = -1;
  // The driver is looked up by name because its place in the list is not fixed; -1 means that it
  // was not found.
  for (const auto& d : drivers) {
    if (d["name"] == "Sim Inst") index = d["index"];
  }
  ASSERT_GE(index, 0);
  ASSERT_NE(engine.request(req("s", "engine.apply_driver_config",
                               R"({"driverIndex":)" + std::to_string(index) + R"(,"bufferSize":128})")).find(R"("ok":true)"),
            std::string::npos);
  // Added before the stream opens, so that opening finds exactly one processor to prepare again.
  ASSERT_EQ(engine.request(req("a", "channel.add_midi_tab_track", kTabTrack)),
            okLine("a", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  const Json opened = Json::parse(engine.request(req("o", "engine.open")));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["payload"]["repreparedProcessors"], 1);  // the default instrument follows the stream
  ASSERT_NE(engine.request(req("g", "engine.start")).find(R"("ok":true)"), std::string::npos);
  // Even rounds load the sine bank from the folder, odd ones the General MIDI bank, which is not
  // in this folder and so comes from the engine itself. Every swap therefore changes to a
  // different bank.
  for (int i = 0; i < 10; ++i) {
    const std::string spec = i % 2 == 0 ? "sine.sf2#4" : "gm/sonivox.sf2#" + std::to_string(i);
    const Json reply = Json::parse(engine.request(loadLine("s" + std::to_string(i), 2, spec)));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
  }
  // Waits until the recording has the same size at two checks in a row, which means that the
  // driver has stopped writing. A missing or empty file never counts as settled. The wait ends
  // after 100 checks of 50 ms, about 5 seconds, in any case.
  std::uintmax_t last = 0;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir.file("out.wav"), ec);
    if (!ec && size > 0 && size == last) break;
    last = ec ? 0 : size;
  }
  engine.request(req("t", "engine.stop"));
  engine.request(req("u", "engine.close"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  VELMOR::ASIO::WavData wav;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(dir.file("out.wav"), wav, error)) << error;
  // An empty recording would pass the silence check below without testing anything.
  EXPECT_GT(wav.frames(), 0u);
  // ASSERT stops at the first sample that is not zero instead of reporting thousands of them.
  for (float s : wav.samples) ASSERT_EQ(s, 0.0f);  // no note was played: the swaps are silent
}

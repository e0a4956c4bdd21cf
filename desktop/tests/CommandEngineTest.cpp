// The desktop commands against the real engine with a simulated driver: the path
// a score takes from the page to sound.
#include <fstream>

#include "CommandFixture.h"

using namespace VELMOR::TEST;

namespace {

// A simulated driver fixture for VELMOR_ASIO_DRIVERS.
std::string simulatedDriver(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name + ".json");
  std::ofstream(path) << R"({"name":")" << name << R"(","inputs":2,"outputs":2,
      "buffer":{"min":64,"max":2048,"preferred":256,"granularity":-1},"sampleRates":[48000],"clock":"realtime"})";
  return path;
}

json data(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["status"], "ok") << a.value;
  return a.value["data"];
}

}  // namespace

TEST_F(EngineManagerTest, CommandsPlayAScoreThroughTheRealEngine) {
  TempDir drivers;
  velmor::EngineManager manager(realEngineOptions(simulatedDriver(drivers, "Sim A")));
  velmor::commands::CommandServices services;
  services.engine = &manager;
  auto call = [&](const std::string& name, const json& args = json::object()) {
    return callCommand(services, name, args);
  };

  // Driver positions shift with what the machine has: find the simulated one by name.
  const json listed = data(call("get_audio_drivers_info"));
  std::string sim;
  for (const auto& d : listed["drivers"]) {
    if (d["label"] == "Sim A") sim = d["value"];
  }
  ASSERT_FALSE(sim.empty()) << listed;

  const json applied = data(call("apply_audio_driver_config", {{"driverIndex", sim}, {"bufferSize", "128"}}));
  EXPECT_EQ(applied["driverName"], "Sim A");
  EXPECT_EQ(applied["bufferSize"], 128);
  const json status = data(call("ensure_audio_stream_started"));
  EXPECT_EQ(status["open"], true);
  EXPECT_EQ(status["started"], true);

  const json added =
      data(call("add_midi_tab_track_channel",
                {{"tabTrackId", 1}, {"midiChannel", 0}, {"tempoMapRevision", 0}, {"routingRevision", 0}}));
  EXPECT_EQ(added["sourceType"], "midi_tab_track");
  const json id = added["channelId"];
  ASSERT_TRUE(id.is_number_unsigned()) << added;
  EXPECT_EQ(data(call("set_channel_gain", {{"channelId", id}, {"gain", 0.5}})), json::object());
  bool found = false;
  const json report = data(call("list_channels"));
  for (const auto& ch : report["channels"]) {
    if (ch["channelId"] != id) continue;
    found = true;
    EXPECT_EQ(ch["gain"], 0.5) << ch;
  }
  EXPECT_TRUE(found) << report;

  const json tempo = data(call("transport_set_tempo", {{"bpm", 120}}));
  EXPECT_EQ(tempo["queued"], true);
  EXPECT_EQ(tempo["state"]["tempoMilliBpm"], 120000) << tempo;
  const json play = data(call("transport_play"));
  EXPECT_EQ(play["queued"], true);
  for (const char* key : {"playbackState", "sampleRate", "samplePosition", "generation", "tempoMilliBpm",
                          "tickPositionQ32", "tempoMapRevision"}) {
    EXPECT_TRUE(play["state"].contains(key)) << key << " " << play;
  }

  // An unknown channel is the engine's refusal, in the error envelope.
  const Answer missing = call("set_channel_mute", {{"channelId", 999}, {"muted", true}});
  EXPECT_EQ(missing.value["status"], "error") << missing.value;
  manager.stop_on_exit();
}

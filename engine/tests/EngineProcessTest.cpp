// The engine through its real --json protocol, as the desktop application drives it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "commands/EngineRuntime.h"
#include "EngineProcess.h"
#include "ReplyLines.h"

using VELMOR::TEST::EngineProcess;

namespace {

std::vector<nlohmann::json> records(const std::string& log) {
  std::vector<nlohmann::json> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
  return out;
}

const char* kStatus =
    R"({"initialized":true,"open":false,"started":false,"sampleRate":48000,"framesPerBuffer":64,"inputChannels":2,"outputChannels":2})";

}  // namespace

TEST(EngineProcess, RequestLinesAgainstExactResponses) {
  struct Case {
    std::string request;
    std::string response;
  };
  const Case cases[] = {
      {R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})",
       okLine("engine-1", kStatus)},
      // A line refused before its id was read is answered with an empty id; one refused
      // after (its type, command or class) with the id it carried, which its sender
      // waits for.
      {"not json", errorLine("", "INVALID_REQUEST", "Field 'type' is missing or invalid")},
      {"  ", errorLine("", "INVALID_REQUEST", "Field 'type' is missing or invalid")},
      {R"({"type":"response","id":"r1","cmd":"engine.status"})",
       errorLine("r1", "INVALID_REQUEST", "Only request messages can be parsed by parseRequestLine")},
      {R"({"type":"request","id":"c1"})", errorLine("c1", "INVALID_REQUEST", "Field 'cmd' is missing or invalid")},
      {R"({"type":"request","id":"c2","cmd":"engine.status","class":"Control"})",
       errorLine("c2", "INVALID_REQUEST", "Field 'class' has unsupported value")},
      {R"({"type":"request","id":"c3","cmd":"engine.status","class":7})",
       errorLine("c3", "INVALID_REQUEST", "Field 'class' is invalid")},
      // A payload naming the keys of the request itself does not confuse the reader.
      {R"({"class":"control","cmd":"engine.status","id":"p1","payload":{"id":"x","type":"event","cmd":"y"},"type":"request"})",
       okLine("p1", kStatus)},
      // Keys given twice, in the line and in the payload: the first one is read.
      {R"({"type":"request","id":"k1","cmd":"engine.input_gain.set","cmd":"no.such","id":"k2","payload":{"gainMilli":250,"gainMilli":900}})",
       okLine("k1", R"({"gain":0.250000})")},
      {R"({"type":"request","id":"k3","cmd":"engine.input_gain.set","payload":{"gainMilli":"x","gainMilli":500}})",
       errorLine("k3", "INVALID_ARGUMENT", "payload.gainMilli is required")},
      {R"({"type":"request","id":"u1","cmd":"no.such"})", errorLine("u1", "NOT_FOUND", "Unknown command: no.such")},
      // A long name is shown by its head: the refusal stays small whatever it refuses.
      {R"({"type":"request","id":"u2","cmd":")" + std::string(5000, 'x') + R"("})",
       errorLine("u2", "NOT_FOUND", "Unknown command: " + std::string(256, 'x') + "...[cut, 5000 bytes in all]")},
      {R"({"type":"request","id":"m1","cmd":"engine.status","class":"heavy"})",
       errorLine("m1", "INVALID_ARGUMENT", "Command class mismatch for command: engine.status")},
      {R"({"type":"request","id":"m2","cmd":"plugin.load","payload":{"path":"a.vst3"}})",
       errorLine("m2", "INVALID_ARGUMENT", "Command class mismatch for command: plugin.load")},
      {R"({"type":"request","id":"g1","cmd":"plugin.remove","payload":{}})",
       errorLine("g1", "INVALID_ARGUMENT", "payload.index is required")},
      {R"({"type":"request","id":"g2","cmd":"engine.master_gain.set","payload":{"gainMilli":-5}})",
       errorLine("g2", "INVALID_ARGUMENT", "payload.gainMilli is required")},
      {R"({"type":"request","id":"g3","cmd":"engine.master_gain.set","payload":{"gainMilli":"500"}})",
       errorLine("g3", "INVALID_ARGUMENT", "payload.gainMilli is required")},
      {R"({"type":"request","id":"g4","cmd":"engine.input.set_muted","payload":{"muted":1}})",
       errorLine("g4", "INVALID_ARGUMENT", "payload.muted is required")},
      {R"({"type":"request","id":"g5","cmd":"engine.input_pan.set","payload":{"panMilli":"500"}})",
       errorLine("g5", "INVALID_ARGUMENT", "payload.panMilli is required")},
      {R"({"type":"request","id":"g6","cmd":"plugin.enable","payload":{"options":{"index":2}}})",
       errorLine("g6", "INVALID_ARGUMENT", "Plugin index is out of range")},
      {R"({"type":"request","id":"g7","cmd":"plugin.load.status","payload":{"jobId":"1"}})",
       errorLine("g7", "INVALID_ARGUMENT", "payload.jobId is required")},
      {R"({"type":"request","id":"g8","cmd":"plugin.load.status","payload":{"jobId":0}})",
       errorLine("g8", "NOT_FOUND", "Unknown plugin load job id")},
      {R"({"type":"request","id":"g9","cmd":"plugin.load.begin","payload":{"path":""}})",
       errorLine("g9", "INVALID_ARGUMENT", "payload.path is required")},
      {R"({"type":"request","id":"o1","cmd":"engine.open"})",
       errorLine("o1", "INVALID_ARGUMENT", "No ASIO driver selected. Set config.asioDriverName first.")},
      {R"({"type":"request","id":"o2","cmd":"engine.start"})", errorLine("o2", "INTERNAL", "Failed to start stream")},
      {R"({"type":"request","id":"o3","cmd":"engine.stop"})", okLine("o3", "{}")},
      {R"({"type":"request","id":"o4","cmd":"engine.close"})", okLine("o4", "{}")},
      {R"({"type":"request","id":"d1","cmd":"engine.get_drivers_info"})",
       okLine("d1",
              R"({"drivers":[{"index":0,"name":"System audio","id":"System audio","channels":0,"isDefault":false},)"
              R"({"index":1,"name":"JACK","id":"JACK","channels":0,"isDefault":false}]})")},
      {R"({"type":"request","id":"d2","cmd":"engine.refresh_audio_config"})", okLine("d2", R"({"driversCount":2})")},
      {R"({"type":"request","id":"d3","cmd":"engine.select_driver","payload":{"index":2}})",
       errorLine("d3", "INVALID_ARGUMENT", "Driver index is out of range")},
      {R"({"type":"request","id":"d4","cmd":"engine.list_channels","payload":{"direction":"OUT"}})",
       okLine("d4", R"({"direction":"OUT","channels":[]})")},
      {R"({"type":"request","id":"d5","cmd":"engine.select_input","payload":{"index":0}})",
       errorLine("d5", "INVALID_ARGUMENT", "Input channel index is out of range")},
      {R"({"type":"request","id":"d6","cmd":"engine.apply_driver_config","payload":{}})",
       errorLine("d6", "INVALID_ARGUMENT", "payload.driverIndex is required")},
      {R"({"type":"request","id":"t1","cmd":"plugin.diagnostics"})", okLine("t1", R"({"plugins":[]})")},
      {R"({"type":"request","id":"t2","cmd":"engine.input_gain.set","payload":{"gainMilli":750}})",
       okLine("t2", R"({"gain":0.750000})")},
      {"{\"type\":\"request\",\"id\":\"ctl\x01\xff\",\"cmd\":\"x\"}",
       errorLine("ctl\\u0001\xEF\xBF\xBD", "NOT_FOUND", "Unknown command: x")},
      {R"({"type":"request","id":"ok\tid","cmd":"engine.quit"})", okLine("ok\\tid", "{}")},
  };
  EngineProcess engine;
  for (const auto& c : cases) {
    const std::string got = engine.request(c.request);
    EXPECT_EQ(got, c.response) << c.request;
    EXPECT_TRUE(nlohmann::json::accept(got)) << got;
  }
  EXPECT_EQ(engine.wait(), 0);
}

TEST(EngineProcess, ScriptedExchangeAndItsLog) {
  EngineProcess engine;
  engine.send(R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})"
              "\n\r\n\nnot a request\n"
              R"({"class":"control","cmd":"engine.quit","id":"engine-2","payload":{},"type":"request"})"
              "\n"
              R"({"class":"control","cmd":"engine.status","id":"never","payload":{},"type":"request"})"
              "\n");
  std::vector<std::string> lines;
  while (auto line = engine.readLine()) lines.push_back(*line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], okLine("engine-1", kStatus));
  EXPECT_EQ(lines[1], errorLine("", "INVALID_REQUEST", "Field 'type' is missing or invalid"));
  EXPECT_EQ(lines[2], okLine("engine-2", "{}"));
  EXPECT_EQ(engine.wait(), 0);

  const auto log = records(engine.engineLog());
  std::vector<std::string> loop;
  for (const auto& r : log) {
    EXPECT_TRUE(r["ts"].is_string());
    EXPECT_TRUE(r["thread"].is_number_unsigned());
    const std::string event = r["event"];
    if (event.rfind("command.", 0) == 0) loop.push_back(event + " " + r["command"].get<std::string>());
  }
  EXPECT_EQ(loop, (std::vector<std::string>{"command.received engine.status", "command.completed engine.status",
                                            "command.received engine.quit", "command.completed engine.quit"}));
  EXPECT_EQ(log.front()["event"], "engine.initialize.start");
  const auto completed =
      std::find_if(log.begin(), log.end(), [](const auto& r) { return r["event"] == "command.completed"; });
  ASSERT_NE(completed, log.end());
  EXPECT_EQ((*completed)["payload"]["id"], "engine-1");
  EXPECT_EQ((*completed)["payload"]["ok"], true);
  EXPECT_TRUE((*completed)["payload"]["durationMs"].is_number_integer());
  EXPECT_EQ((*completed)["payload"]["response"], nlohmann::json::parse(kStatus));
}

// Every record of a request is in the file, in order, by the time its reply can be read: the
// desktop and a bug report see the same log whenever the engine is stopped.
TEST(EngineProcess, ARequestsRecordsAreWrittenInOrderBeforeItsReply) {
  EngineProcess engine;
  const std::vector<std::string> controlRecords = {"command.received",  "control.submit.start", "control.task.begin",
                                                   "control.task.done", "control.submit.done",  "command.completed"};
  const struct {
    const char* request;
    std::vector<std::string> events;
  } cases[] = {
      {R"({"class":"control","cmd":"engine.status","id":"engine-1","payload":{},"type":"request"})", controlRecords},
      {R"({"class":"control","cmd":"transport.play","id":"engine-2","payload":{},"type":"request"})", controlRecords},
      {R"({"class":"control","cmd":"transport.status","id":"engine-3","payload":{},"type":"request"})",
       {"command.received", "command.completed"}},
  };
  for (const auto& c : cases) {
    const std::size_t before = records(engine.engineLog()).size();
    const std::string reply = engine.request(c.request);
    ASSERT_TRUE(nlohmann::json::parse(reply)["ok"].get<bool>()) << reply;
    const auto log = records(engine.engineLog());
    std::vector<std::string> events;
    for (std::size_t i = before; i < log.size(); ++i) {
      const std::string event = log[i]["event"];
      if (event.rfind("command.", 0) == 0 || event.rfind("control.", 0) == 0) events.push_back(event);
    }
    EXPECT_EQ(events, c.events) << c.request;
  }
}

TEST(EngineProcess, FailedCommandsAreLoggedAsErrors) {
  EngineProcess engine;
  engine.request(R"({"type":"request","id":"u1","cmd":"no.such","payload":{"a":nan}})");
  engine.request(R"({"type":"request","id":"u2","cmd":"plugin.remove","payload":{}})");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);  // the end of input ends the engine as quit does
  const auto log = records(engine.engineLog());
  std::vector<std::string> seen;
  for (const auto& r : log) {
    if (r["event"] == "command.received") {
      seen.push_back("received " + r["level"].get<std::string>() + " " + r["payload"].dump());
    } else if (r["event"] == "command.completed") {
      seen.push_back("completed " + r["level"].get<std::string>() + " " + r["payload"]["error"].dump());
    } else if (r["event"] == "control.submit.start") {
      seen.push_back("submit");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(received info "{\"a\":nan}")",
                      R"(completed error {"code":"NOT_FOUND","message":"Unknown command: no.such"})",
                      R"(received info {})",
                      R"(completed error {"code":"INVALID_ARGUMENT","message":"payload.index is required"})",
                  }));
}

TEST(EngineProcess, EveryCommandRefusesTheWrongClass) {
  std::vector<std::pair<std::string, IPC::CommandClass>> commands;
  for (const auto& spec : AUDIO_PROCESSING::runtimeCommandTable()) commands.emplace_back(spec.name, spec.commandClass);
  for (const char* name : {"engine.get_drivers_info", "engine.list_asio", "engine.refresh_audio_config",
                           "engine.get_driver_details", "engine.apply_driver_config", "engine.select_driver",
                           "engine.list_channels", "engine.select_input", "engine.select_output", "engine.quit"}) {
    commands.emplace_back(name, IPC::CommandClass::control);
  }
  ASSERT_EQ(commands.size(), 58u);
  EngineProcess engine;
  int n = 0;
  for (const auto& [name, cls] : commands) {
    for (const char* wrong : {"rt", "control", "heavy"}) {
      if (IPC::parseCommandClass(wrong) == cls) continue;
      const std::string id = "w" + std::to_string(++n);
      EXPECT_EQ(engine.request(R"({"type":"request","id":")" + id + R"(","cmd":")" + name + R"(","class":")" + wrong +
                               R"(","payload":{}})"),
                errorLine(id, "INVALID_ARGUMENT", "Command class mismatch for command: " + name));
    }
  }
}

TEST(EngineProcess, RefusesToStartWithoutTheJsonSwitch) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--JSON"}, {"--json=1"}, {"json"}}) {
    EngineProcess engine(args);
    EXPECT_EQ(engine.wait(), 1);
    EXPECT_EQ(engine.stdErr(), "This entrypoint is IPC-only. Run with --json or use Brenmask.\n");
  }
  EngineProcess later({"-v", "--json"});
  EXPECT_EQ(later.request(R"({"type":"request","id":"1","cmd":"engine.quit"})"), okLine("1", "{}"));
  EXPECT_EQ(later.wait(), 0);
}

namespace {

// A figure of /proc/<pid>/status in kB ("VmHWM", the peak resident size), or -1.
long procStatusKb(pid_t pid, const std::string& key) {
  std::istringstream in(VELMOR::TEST::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

// An instrument spec of a whole file's size, or a request line of hundreds of megabytes: each
// is answered with its own error and the engine goes on serving; neither reply nor log holds
// the sent bytes again.
TEST(OversizeRequests, AreRefusedShortlyAndTheNextRequestIsAnswered) {
  EngineProcess engine;
  const std::string status = R"({"class":"control","cmd":"engine.status","id":"status","payload":{},"type":"request"})";
  ASSERT_EQ(engine.request(R"({"class":"control","cmd":"channel.add_midi_tab_track","id":"add","payload":)"
                           R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0},)"
                           R"("type":"request"})"),
            okLine("add", R"({"channelId":2,"sourceType":"midi_tab_track"})"));
  auto loadLine = [](const std::string& id, const std::string& spec) {
    return R"({"class":"heavy","cmd":"channel.load_instrument","id":")" + id +
           R"(","payload":{"channelId":2,"instrument":")" + spec + R"("},"type":"request"})";
  };
  std::string deepSpec;  // 4095 bytes in 2048 folders
  for (int i = 0; i < 2047; ++i) deepSpec += "a/";
  deepSpec += "a";
  struct Case {
    std::string id;
    std::string spec;
    std::string code;
    std::string message;  // empty: the line's own length is named
  };
  const std::string tooLong = " bytes long; an instrument path has at most 4095 bytes";
  const Case cases[] = {
      {"deep", deepSpec, "NOT_FOUND", "Instrument could not be loaded: " + deepSpec},
      {"path-max", std::string(4096, 'x'), "INVALID_ARGUMENT", "payload.instrument is 4096" + tooLong},
      {"8mb", std::string(8 << 20, 'x'), "INVALID_ARGUMENT", "payload.instrument is 8388608" + tooLong},
      {"50mb", std::string(50 << 20, 'x'), "INVALID_REQUEST", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string line = loadLine(c.id, c.spec);
    const std::string message = c.message.empty()
                                    ? "Request line is " + std::to_string(line.size()) +
                                          " bytes long, over the limit of 16777216 bytes (16 MiB); it was skipped"
                                    : c.message;
    const std::string reply = engine.request(line);
    const nlohmann::json r = nlohmann::json::parse(reply);
    EXPECT_EQ(r["id"], c.id);
    EXPECT_EQ(r["error"]["code"], c.code);
    EXPECT_EQ(r["error"]["message"], message);
    EXPECT_LT(reply.size(), 2 * message.size() + 1024);
    EXPECT_EQ(engine.request(status), okLine("status", kStatus));
  }

  // 200 MB on one line, written as the engine takes it.
  const std::string head = R"({"class":"control","cmd":"engine.status","id":"huge","payload":{"x":")";
  const std::string tail = R"("},"type":"request"})";
  const std::string mebibyte(1 << 20, 'y');
  ASSERT_TRUE(engine.send(head));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(engine.send(mebibyte));
  ASSERT_TRUE(engine.send(tail + "\r\n"));
  const std::size_t hugeLength = head.size() + (std::size_t{200} << 20) + tail.size();
  const nlohmann::json huge = nlohmann::json::parse(engine.readLine().value_or("null"));
  EXPECT_EQ(huge["id"], "huge");
  EXPECT_EQ(huge["error"]["code"], "INVALID_REQUEST");
  EXPECT_EQ(huge["error"]["details"]["lengthBytes"], hugeLength);
  EXPECT_EQ(engine.request(status), okLine("status", kStatus));

  // A fault check only, far above what the refusals cost (the budget is `make bench`'s): read
  // whole, the line took about 1 GB. Sanitizers' shadow memory would have it fail.
#ifndef VELMOR_SANITIZED
  const long peakKb = procStatusKb(engine.pid(), "VmHWM");
  ASSERT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 600L * 1024);
#endif
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);

  const std::string log = engine.engineLog();
  EXPECT_LT(log.size(), std::size_t{1} << 20);
  const auto all = records(log);
  const auto count = [&](const std::string& event) {
    return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r["event"] == event; });
  };
  EXPECT_EQ(count("request.line_too_long"), 2);
  EXPECT_NE(log.find("...[cut, 8388608 bytes in all]"), std::string::npos);
}

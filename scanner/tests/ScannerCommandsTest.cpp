// The scanner's commands and event lines through the real process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PluginTree.h"
#include "ReplyLines.h"
#include "ScannerProcess.h"

using nlohmann::json;
using namespace VELMOR::TEST;

namespace {

const char* kIdleStatus =
    R"({"running":false,"scanId":0,"cancelRequested":false,"scanned":0,"lastTotal":0,"lastUnique":0})";

std::string eventLine(const std::string& name, const std::string& payload) {
  return R"({"type":"event","event":")" + name + R"(","payload":)" + payload + "}";
}

std::string synthDiscovered(int scanId, const std::string& path, int which) {
  const std::string id = std::to_string(scanId);
  if (which == 0) {
    return R"({"scanId":)" + id + R"(,"format":"vst3","identifier":"56454C4D53594E544800000100000001","path":")" +
           path +
           R"(","name":"Velmor Synth","category":"Audio Module Class","vendor":"Velmor Test Audio","pluginCategory":"virtual_instrument","subCategories":"Instrument|Synth"})";
  }
  return R"({"scanId":)" + id + R"(,"format":"vst3","identifier":"56454C4D53594E544800000200000002","path":")" + path +
         "\",\"name\":\"Velmor Synth Pad \xC3\x9C\",\"category\":\"Audio Module Class\",\"vendor\":\"Velmor Test "
         "Factory\",\"pluginCategory\":\"\",\"subCategories\":\"Fx|Instrument\"}";
}

// The worker's records as (event, payload) pairs, without time and thread.
std::vector<std::pair<std::string, std::string>> workerRecords(const std::vector<nlohmann::ordered_json>& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : records) {
    if (r.value("command", "") == "scan.worker") out.emplace_back(r["event"], r["payload"].dump());
  }
  return out;
}

// The records of one command: event names, and the handler's completion payload.
std::vector<std::string> commandRecordsOf(const std::vector<nlohmann::ordered_json>& records, const std::string& cmd) {
  std::vector<std::string> out;
  for (const auto& r : records) {
    if (r.value("command", "") != cmd) continue;
    std::string text = r["event"].get<std::string>();
    if (r["payload"].contains("response") && !r["payload"].contains("durationMs")) text += " " + r["payload"].dump();
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST(ScannerCommands, RequestLinesAgainstExactResponses) {
  struct Case {
    std::string request;
    std::string response;
  };
  const std::string nothing =
      "Nothing to scan: no directories were given and no format in this build discovers plugins without them";
  const Case cases[] = {
      {requestLine("s1", "scan.status", "", ""), okLine("s1", kIdleStatus)},
      {requestLine("s2", "scan.status", "control", "{}"), okLine("s2", kIdleStatus)},
      {requestLine("c1", "scan.cancel", "", "{}"), okLine("c1", R"({"running":false,"cancelRequested":false})")},
      {requestLine("m1", "scan.begin", "control", R"({"directory":"/x"})"),
       errorLine("m1", "INVALID_ARGUMENT", "Command class mismatch for command: scan.begin")},
      {requestLine("m2", "scan.start", "", R"({"directory":"/x"})"),
       errorLine("m2", "INVALID_ARGUMENT", "Command class mismatch for command: scan.start")},
      {requestLine("m3", "scan.status", "heavy", ""),
       errorLine("m3", "INVALID_ARGUMENT", "Command class mismatch for command: scan.status")},
      {requestLine("n1", "scan.begin", "heavy", R"({"includeDefault":false})"),
       errorLine("n1", "INVALID_ARGUMENT", nothing)},
      {requestLine("n2", "scan.start", "heavy", R"({"includeDefault":false,"directories":[1],"directory":" "})"),
       errorLine("n2", "INVALID_ARGUMENT", nothing)},
      {requestLine("r1", "scan.begin", "heavy", R"({"includeDefault":false,"directories":["plugins/vst3"]})"),
       errorLine("r1", "INVALID_ARGUMENT",
                 "Nothing to scan: every folder given was refused: plugins/vst3 (not an absolute path)")},
      {requestLine("u1", "scan.nope", "", ""), errorLine("u1", "NOT_FOUND", "Unknown command: scan.nope")},
      {"{", errorLine("", "INVALID_REQUEST", "Field 'type' is missing or invalid")},
      {R"({"type":"request","id":"x1"})", errorLine("x1", "INVALID_REQUEST", "Field 'cmd' is missing or invalid")},
      {R"({"type":"request","id":"x2","cmd":"scan.status","class":"fast"})",
       errorLine("x2", "INVALID_REQUEST", "Field 'class' has unsupported value")},
      // Nothing above started a scan.
      {requestLine("s3", "scan.status", "", ""), okLine("s3", kIdleStatus)},
  };
  ScannerProcess scanner;
  for (const auto& c : cases) {
    ASSERT_TRUE(scanner.send(c.request));
    EXPECT_EQ(scanner.readLine().value_or("<none>"), c.response) << c.request;
  }
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
  EXPECT_TRUE(scanner.events("scan.log").empty());

  // A command that succeeds leaves four records, a refused one three.
  const auto records = scanner.logRecords();
  EXPECT_EQ(
      commandRecordsOf(records, "scan.cancel"),
      (std::vector<std::string>{"command.received", "command.received",
                                R"(command.completed {"ok":true,"response":{"running":false,"cancelRequested":false}})",
                                "command.completed"}));
  // n1 and r1 are refused by the handler (three records each), m1 by the router (two).
  EXPECT_EQ(commandRecordsOf(records, "scan.begin").size(), 3u + 3u + 2u);
}

TEST(ScannerCommands, ScanOfOneBundleGivesItsLinesInOrder) {
  PluginTree tree;
  tree.bundle("Synth", "Synth.vst3");
  const std::string synth = tree.at("Synth.vst3");
  ScannerProcess scanner;
  ASSERT_TRUE(scanner.send(requestLine("scan-begin-1", "scan.begin", "heavy", foldersPayload({tree.root()}))));
  // The response may come before or after any of the scan's lines, its end among them.
  ASSERT_TRUE(scanner.readUntilEndAndResponse());
  EXPECT_EQ(scanner.responses(), std::vector<std::string>{okLine("scan-begin-1", R"({"accepted":true,"scanId":1})")});

  std::vector<std::string> announced;
  for (const auto& line : scanner.lines()) {
    if (json::parse(line)["event"] != "scan.log" && json::parse(line)["type"] == "event") announced.push_back(line);
  }
  const std::vector<std::string> expected = {
      eventLine("scan.discovered", synthDiscovered(1, synth, 0)),
      eventLine("scan.discovered", synthDiscovered(1, synth, 1)),
      eventLine("scan.finished", R"({"scanId":1,"total":2,"unique":2})"),
  };
  EXPECT_EQ(announced, expected);

  const std::vector<std::pair<std::string, std::string>> worker = {
      {"scan.targets", R"({"scanId":1,"count":1,"includeDefault":false})"},
      {"scan.target.start", R"({"scanId":1,"roots":1})"},
      {"scan.module.loading", R"({"scanId":1,"path":")" + synth + R"("})"},
      {"scan.target.done", R"({"scanId":1,"roots":1})"},
      {"scan.plugin.discovered", nlohmann::ordered_json::parse(synthDiscovered(1, synth, 0)).dump()},
      {"scan.plugin.discovered", nlohmann::ordered_json::parse(synthDiscovered(1, synth, 1)).dump()},
  };
  EXPECT_EQ(workerRecords(scanner.mirroredRecords()), worker);
  // Every worker record is in the log file and mirrored on standard output.
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
  EXPECT_EQ(workerRecords(scanner.logRecords()), worker);
  EXPECT_TRUE(scanner.badLines().empty());
}

TEST(ScannerCommands, ScanStartWaitsAndReportsPathsAndStatusKeepsTheLastScan) {
  PluginTree tree;
  tree.bundle("Synth", "b/Synth.vst3");
  tree.bundle("Echo", "a/Echo.vst3");
  ScannerProcess scanner;
  ASSERT_TRUE(scanner.send(requestLine("st1", "scan.start", "heavy", foldersPayload({tree.root() + "/"}))));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("type", "") == "response"; }));
  EXPECT_EQ(scanner.responses().back(),
            okLine("st1", R"({"paths":[")" + tree.at("a/Echo.vst3") + R"(",")" + tree.at("b/Synth.vst3") +
                              R"("],"total":3,"unique":3,"scanId":1})"));
  // Lines written after the scan's end: the status of the second scan id with the first scan's counts.
  ASSERT_TRUE(scanner.send(requestLine("st2", "scan.start", "heavy", foldersPayload({tree.at("a")}))));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("type", "") == "response"; }));
  EXPECT_EQ(scanner.responses().back(),
            okLine("st2", R"({"paths":[")" + tree.at("a/Echo.vst3") + R"("],"total":1,"unique":1,"scanId":2})"));
  ASSERT_TRUE(scanner.send(requestLine("s1", "scan.status", "", "")));
  ASSERT_TRUE(
      scanner.readUntil([](const json& l) { return l.value("type", "") == "response" && l.value("id", "") == "s1"; }));
  EXPECT_EQ(
      scanner.responses().back(),
      okLine("s1", R"({"running":false,"scanId":2,"cancelRequested":false,"scanned":0,"lastTotal":1,"lastUnique":1})"));
  EXPECT_TRUE(scanner.badLines().empty());
}

TEST(ScannerCommands, BadFoldersArePassedOverEachWithAnEventAndOnlyNoneLeftRefusesTheScan) {
  PluginTree tree;
  tree.bundle("Echo", "good/Echo.vst3");
  tree.file("file");
  const std::string good = tree.at("good");
  struct Entry {
    std::string folder;
    const char* reason;
  };
  const Entry bad[] = {
      {good + std::string("\0x", 2), "the folder name contains a NUL character"},
      {"plugins/vst3", "not an absolute path"},
      {tree.at("missing"), "no such folder"},
      {tree.at("file"), "not a folder"},
  };
  std::vector<std::string> folders;
  for (const auto& b : bad) folders.push_back(b.folder);
  // Written as the desktop writes it: the NUL as \u0000.
  const std::string badOnly = foldersPayload(folders);
  folders.push_back(good);
  ScannerProcess scanner;
  ASSERT_TRUE(scanner.send(requestLine("scan-begin-1", "scan.begin", "heavy", foldersPayload(folders))));
  ASSERT_TRUE(scanner.readUntilEndAndResponse());
  EXPECT_EQ(scanner.responses(), std::vector<std::string>{okLine("scan-begin-1", R"({"accepted":true,"scanId":1})")});
  const auto refused = scanner.events("scan.folder.refused");
  ASSERT_EQ(refused.size(), std::size(bad));
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(json::parse(refused[i])["payload"],
              json({{"scanId", 1}, {"folder", bad[i].folder}, {"reason", bad[i].reason}}));
  }
  // The good folder is scanned all the same.
  EXPECT_EQ(scanner.events("scan.discovered").size(), 1u);
  EXPECT_EQ(scanner.events("scan.finished"),
            std::vector<std::string>{eventLine("scan.finished", R"({"scanId":1,"total":1,"unique":1})")});

  // With no folder left the scan is refused, naming each folder and why.
  ASSERT_TRUE(scanner.send(requestLine("b2", "scan.begin", "heavy", badOnly)));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("id", "") == "b2"; }));
  const json refusal = json::parse(scanner.responses().back());
  EXPECT_EQ(refusal["ok"], false);
  EXPECT_EQ(refusal["error"]["code"], "INVALID_ARGUMENT");
  EXPECT_EQ(refusal["error"]["message"],
            "Nothing to scan: every folder given was refused: " + good +
                "\\0x (the folder name contains a NUL character); plugins/vst3 (not an absolute path); " +
                tree.at("missing") + " (no such folder); " + tree.at("file") + " (not a folder)");
  EXPECT_TRUE(scanner.badLines().empty());
}

namespace {

// A scan held inside the Gate test plug-in until the test lets it go.
struct HeldScan {
  PluginTree tree;
  std::string gate = tree.at("gate");
  ScannerProcess scanner{ScannerProcess::Env{{"VELMOR_TEST_PLUGIN_GATE", gate}}};

  HeldScan() {
    tree.bundle("Synth", "first/Synth.vst3");
    tree.bundle("Gate", "second/Gate.vst3");
    tree.file("gate", "");
  }
  bool startAndWaitInGate() {
    if (!scanner.send(requestLine("scan-begin-1", "scan.begin", "heavy",
                                  foldersPayload({tree.at("first"), tree.at("second")})))) {
      return false;
    }
    const std::string gatePath = tree.at("second/Gate.vst3");
    return scanner.readUntil([&](const json& l) {
      return l.value("event", "") == "scan.log" && l["payload"]["event"] == "scan.module.loading" &&
             l["payload"]["payload"]["path"] == gatePath;
    });
  }
  std::string ask(const std::string& id, const std::string& cmd, const std::string& cls, const std::string& payload) {
    scanner.send(requestLine(id, cmd, cls, payload));
    scanner.readUntil([&](const json& l) { return l.value("type", "") == "response" && l.value("id", "") == id; });
    return scanner.responses().back();
  }
  void release() { std::filesystem::remove(gate); }
};

}  // namespace

TEST(ScannerCommands, BusyRefusalAndCancelOfARunningScan) {
  HeldScan held;
  ASSERT_TRUE(held.startAndWaitInGate());
  const std::string again = foldersPayload({held.tree.at("first")});
  EXPECT_EQ(held.ask("b2", "scan.begin", "heavy", again), errorLine("b2", "BUSY", "Scan is already running"));
  EXPECT_EQ(held.ask("st", "scan.start", "heavy", again), errorLine("st", "BUSY", "Scan is already running"));
  EXPECT_EQ(
      held.ask("s1", "scan.status", "", ""),
      okLine("s1", R"({"running":true,"scanId":1,"cancelRequested":false,"scanned":0,"lastTotal":0,"lastUnique":0})"));
  EXPECT_EQ(held.ask("c1", "scan.cancel", "control", "{}"), okLine("c1", R"({"running":true,"cancelRequested":true})"));
  EXPECT_EQ(held.ask("c2", "scan.cancel", "", ""), okLine("c2", R"({"running":true,"cancelRequested":true})"));
  held.release();
  ASSERT_TRUE(held.scanner.readUntilEnd());
  // The module being inspected is finished first; what was found is still announced.
  EXPECT_EQ(held.scanner.events("scan.discovered").size(), 3u);
  EXPECT_EQ(held.scanner.events("scan.cancelled"),
            std::vector<std::string>{eventLine("scan.cancelled", R"({"scanId":1,"total":3,"unique":3})")});
  EXPECT_EQ(held.ask("c3", "scan.cancel", "", ""), okLine("c3", R"({"running":false,"cancelRequested":false})"));
  EXPECT_EQ(held.ask("b3", "scan.begin", "heavy", again), okLine("b3", R"({"accepted":true,"scanId":2})"));
  ASSERT_TRUE(held.scanner.readUntilEnd());
  EXPECT_EQ(held.scanner.events("scan.finished"),
            std::vector<std::string>{eventLine("scan.finished", R"({"scanId":2,"total":2,"unique":2})")});
  EXPECT_TRUE(held.scanner.badLines().empty());
}

TEST(ScannerCommands, EndOfInputCancelsTheRunningScanAndExitsZero) {
  HeldScan held;
  ASSERT_TRUE(held.startAndWaitInGate());
  held.scanner.closeInput();
  // The module is let go once the end of input has cancelled the scan, not before: a scan
  // ending first would rightly finish.
  ASSERT_TRUE(held.scanner.readUntil([](const json& l) {
    return l.value("event", "") == "scan.log" && l["payload"]["event"] == "scan.shutdown.cancel" &&
           l["payload"]["payload"] == json{{"scanId", 1}};
  }));
  held.release();
  ASSERT_TRUE(held.scanner.readUntilEnd());
  EXPECT_EQ(held.scanner.events("scan.cancelled").size(), 1u);
  EXPECT_EQ(held.scanner.wait(), 0);
}

TEST(ScannerCommands, EndOfInputWithNothingRunningExitsAtOnce) {
  ScannerProcess scanner;
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
  EXPECT_TRUE(scanner.lines().empty());
}

// The scanner reads its requests as the engine does: a line over the limit is answered with
// its own error, its bytes are dropped as they come, and the next request is served.
TEST(ScannerCommands, ALineOverTheLimitIsRefusedAndTheNextRequestServed) {
  ScannerProcess scanner;
  const std::string line = R"({"class":"control","cmd":"scan.status","id":"big","payload":{"x":")" +
                           std::string(std::size_t{40} << 20, 'x') + R"("},"type":"request"})";
  ASSERT_TRUE(scanner.send(line));
  const json refused = json::parse(scanner.readLine().value_or("null"));
  EXPECT_EQ(refused["id"], "big");
  EXPECT_EQ(refused["error"]["code"], "INVALID_REQUEST");
  EXPECT_EQ(refused["error"]["details"]["lengthBytes"], line.size());
  ASSERT_TRUE(scanner.send(requestLine("s1", "scan.status", "", "")));
  EXPECT_EQ(scanner.readLine().value_or("<none>"), okLine("s1", kIdleStatus));
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

// Each misbehaving test plug-in against what the scanner does about it.
#include <gtest/gtest.h>

#include "PluginTree.h"
#include "ReplyLines.h"
#include "ScanOutcome.h"

using namespace VELMOR::TEST;
using nlohmann::json;

namespace {

const char* kModuleLoading = "scan.module.loading";

}  // namespace

TEST(MisbehavingPlugins, EachIsReportedAndTheScanGoesOn) {
  struct Case {
    const char* bundle;
    std::multiset<std::string> names;
    std::string stdErrLine;  // with <path> for the module's path
    std::string stdErrAlso;
  };
  const Case cases[] = {
      {"Legacy", {"Velmor Legacy"}, "", ""},
      {"NoEntry", {}, "", ""},
      {"EntryFails", {}, "", ""},
      // The exception is of the module's own type and is reported while its code is still loaded.
      {"Throws", {}, "error while inspecting '<path>': class table is damaged\n", ""},
      {"Chatty", {"Velmor Chatty"}, "", "chatty: raw write to descriptor 1\n"},
  };
  for (const auto& c : cases) {
    PluginTree tree;
    tree.bundle(c.bundle, std::string(c.bundle) + ".vst3");
    tree.bundle("Echo", "z/Echo.vst3");  // found whatever the bundle before it did
    const std::string path = tree.at(std::string(c.bundle) + ".vst3");
    ScannerProcess scanner;
    scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
    ASSERT_TRUE(scanner.readUntilEnd()) << c.bundle;
    std::multiset<std::string> names;
    for (const auto& line : scanner.events("scan.discovered")) {
      const auto p = json::parse(line)["payload"];
      if (p["path"] == path) names.insert(p["name"].get<std::string>());
    }
    EXPECT_EQ(names, c.names) << c.bundle;
    EXPECT_EQ(scanner.events("scan.discovered").size(), c.names.size() + 1) << c.bundle;
    EXPECT_EQ(scanner.events("scan.finished").size(), 1u) << c.bundle;
    EXPECT_TRUE(scanner.badLines().empty()) << c.bundle << ": " << scanner.badLines().front();
    scanner.closeInput();
    EXPECT_EQ(scanner.wait(), 0) << c.bundle;
    const std::string err = scanner.stdErr();
    std::string expected = c.stdErrLine;
    if (const auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, path);
    if (c.stdErrAlso.empty()) {
      EXPECT_EQ(err, expected) << c.bundle;
    } else {
      EXPECT_NE(err.find(c.stdErrAlso), std::string::npos) << c.bundle << ": " << err;
    }
  }
}

TEST(MisbehavingPlugins, LegacyClassTakesTheFactoryVendor) {
  PluginTree tree;
  tree.bundle("Legacy", "Legacy.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  ASSERT_EQ(scanner.events("scan.discovered").size(), 1u);
  EXPECT_EQ(
      scanner.events("scan.discovered")[0],
      R"({"type":"event","event":"scan.discovered","payload":{"scanId":1,"format":"vst3","identifier":"4147454C594300000000000000000001","path":")" +
          tree.at("Legacy.vst3") +
          R"(","name":"Velmor Legacy","category":"Audio Module Class","vendor":"Velmor Legacy Maker","pluginCategory":""}})");
}

TEST(MisbehavingPlugins, ACrashEndsOnlyTheScannerAndTheLogNamesTheModule) {
  PluginTree tree;
  tree.bundle("Crash", "Crash.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  EXPECT_FALSE(scanner.readUntilEnd());
  const auto code = scanner.wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_TRUE(scanner.badLines().empty());
  // The request loop may still be logging the completion of the scan.begin while the
  // module is being loaded, so its records can come after the module's: of the records
  // the scan itself wrote, the last names the module.
  auto records = scanner.logRecords();
  std::erase_if(records, [](const auto& r) { return r.value("command", "") != "scan.worker"; });
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["event"], kModuleLoading);
  EXPECT_EQ(records.back()["payload"]["path"], tree.at("Crash.vst3"));
}

TEST(MisbehavingPlugins, AHangingModuleFailsTheScanByNameAndTheScannerStaysUsable) {
  PluginTree tree;
  tree.bundle("Hang", "hang/Hang.vst3");
  tree.bundle("Echo", "good/Echo.vst3");
  const std::string hang = tree.at("hang/Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("b1", "scan.begin", "heavy", foldersPayload({tree.at("hang")})));
  ASSERT_TRUE(scanner.readUntilEnd());
  const std::string message = "Plug-in module did not finish loading within 1000 ms: " + hang;
  EXPECT_EQ(
      scanner.events("scan.failed"),
      std::vector<std::string>{
          R"({"type":"event","event":"scan.failed","payload":{"scanId":1,"message":")" + message +
          R"(","error":{"code":"INTERNAL","type":"INTERNAL","i18n_key":"error.scan.failed","i18n_params":{},"technical_message":")" +
          message + R"(","severity":"error"}}})"});
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("event", "") == "scan.log"; }));
  auto records = scanner.mirroredRecords();
  EXPECT_EQ(records.back()["event"], "scan.worker.exception");
  EXPECT_EQ(records.back()["payload"]["message"], message);

  // The stuck module is left behind; the next scan runs.
  scanner.send(requestLine("b2", "scan.begin", "heavy", foldersPayload({tree.at("good")})));
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.finished").size(), 1u);
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

TEST(MisbehavingPlugins, EndOfInputDuringAHangStillEndsTheScanner) {
  PluginTree tree;
  tree.bundle("Hang", "Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("b1", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntil([](const json& l) {
    return l.value("event", "") == "scan.log" && l["payload"]["event"] == "scan.module.loading";
  }));
  scanner.closeInput();
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.failed").size(), 1u);
  EXPECT_EQ(scanner.wait(), 0);
}

TEST(MisbehavingPlugins, AWholeTreeOfTestBundlesScansToItsEnd) {
  PluginTree tree;
  for (const char* name : {"Synth", "Echo", "Legacy", "Chatty", "Throws", "NoEntry", "EntryFails"}) {
    tree.bundle(name, std::string("bundles/") + name + ".vst3");
  }
  tree.link("bundles/loop/back", "../..");
  tree.file("notes/readme.txt");
  tree.file("x.vst3");
  tree.fifo("pipe.vst3");
  tree.file("more/a.vst3");
  tree.file("more/b.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("scan-begin-7", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.progress").size(), 1u);  // 11 modules: one progress at the tenth
  std::multiset<std::string> names;
  for (const auto& line : scanner.events("scan.discovered")) {
    const auto p = nlohmann::ordered_json::parse(line)["payload"];
    std::vector<std::string> keys;
    for (const auto& item : p.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "format", "identifier", "path", "name", "category", "vendor",
                                              "pluginCategory"}));
    names.insert(p["name"].get<std::string>());
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"Velmor Synth", "Velmor Synth Pad \xC3\x9C", "Velmor Echo",
                                               "Velmor Legacy", "Velmor Chatty"}));
  EXPECT_EQ(scanner.events("scan.finished"),
            std::vector<std::string>{
                R"({"type":"event","event":"scan.finished","payload":{"scanId":1,"total":5,"unique":5}})"});
  EXPECT_TRUE(scanner.badLines().empty());
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

TEST(MisbehavingPlugins, ScanStartOverAHangingModuleAnswersWithTheFailure) {
  PluginTree tree;
  tree.bundle("Hang", "Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("st", "scan.start", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("type", "") == "response"; }));
  EXPECT_EQ(
      scanner.responses().back(),
      errorLine("st", "INTERNAL", "Plug-in module did not finish loading within 1000 ms: " + tree.at("Hang.vst3")));
  scanner.send(requestLine("s", "scan.status", "", ""));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("id", "") == "s"; }));
  EXPECT_EQ(
      scanner.responses().back(),
      okLine("s", R"({"running":false,"scanId":1,"cancelRequested":false,"scanned":0,"lastTotal":0,"lastUnique":0})"));
}

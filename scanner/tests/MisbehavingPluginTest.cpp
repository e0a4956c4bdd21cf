// Each misbehaving test plug-in against what the scanner does about it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "PluginTree.h"
#include "ReplyLines.h"
#include "ScanOutcome.h"

using namespace VELMOR::TEST;
using nlohmann::json;

namespace {

const char* kModuleLoading = "scan.module.loading";

// The 1000 ms is part of the expected text, so this fits only scanners started with
// VELMOR_SCANNER_MODULE_TIMEOUT_MS set to 1000.
std::string hangText(const std::string& path) {
  return "Plug-in module did not finish loading within 1000 ms; it is passed over by later scans until its file "
         "changes: " +
         path;
}

}  // namespace

// Each case scans a fresh tree in a fresh process, holding the bundle under test and a
// well-behaved Echo, so that a fault in one case cannot colour the next.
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
    // A failed ASSERT leaves the whole test, so the cases after it are not run.
    ASSERT_TRUE(scanner.readUntilEnd()) << c.bundle;
    std::multiset<std::string> names;
    for (const auto& line : scanner.events("scan.discovered")) {
      const auto p = json::parse(line)["payload"];
      // Echo's class is left out by path, so the names compared are those of the bundle under test
      // alone.
      if (p["path"] == path) names.insert(p["name"].get<std::string>());
    }
    EXPECT_EQ(names, c.names) << c.bundle;
    // The extra one is Echo: Legacy expects 1 + 1 events, NoEntry 0 + 1.
    EXPECT_EQ(scanner.events("scan.discovered").size(), c.names.size() + 1) << c.bundle;
    EXPECT_EQ(scanner.events("scan.finished").size(), 1u) << c.bundle;
    // front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(scanner.badLines().empty()) << c.bundle << ": " << scanner.badLines().front();
    // The scanner serves requests until its input ends, so wait() has to come after this. Standard
    // error is compared only once the process has exited and can add nothing more.
    scanner.closeInput();
    EXPECT_EQ(scanner.wait(), 0) << c.bundle;
    const std::string err = scanner.stdErr();
    std::string expected = c.stdErrLine;
    // 6 is the length of "<path>"; the real path is known only once the tree exists, so the table
    // cannot hold it.
    if (const auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, path);
    if (c.stdErrAlso.empty()) {
      // An exact match: a case with no expected line also demands that standard error stays empty.
      EXPECT_EQ(err, expected) << c.bundle;
    } else {
      // What Chatty writes to descriptor 1 has to turn up on standard error; together with the
      // check for bad lines this shows that a module's own output stays out of the protocol.
      EXPECT_NE(err.find(c.stdErrAlso), std::string::npos) << c.bundle << ": " << err;
    }
  }
}

// The class gives no vendor of its own, so describeClasses() falls back to the factory's. The
// whole event line is compared as text, which also fixes the order of its fields.
TEST(MisbehavingPlugins, LegacyClassTakesTheFactoryVendor) {
  PluginTree tree;
  tree.bundle("Legacy", "Legacy.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  ASSERT_EQ(scanner.events("scan.discovered").size(), 1u);
  EXPECT_EQ(
      scanner.events("scan.discovered")[0],
      R"({"type":"event","event":"scan.discovered","payload":{"scanId":1,"format":"vst3","identifier":"4C454741435900000000000000000001","path":")" +
          tree.at("Legacy.vst3") +
          R"(","name":"Velmor Legacy","category":"Audio Module Class","vendor":"Velmor Legacy Maker","pluginCategory":"","subCategories":""}})");
}

// The crash happens inside the scanner process, so no end event can follow. What remains for
// finding the culprit is the log, where the module has to be named before its code is run.
TEST(MisbehavingPlugins, ACrashEndsOnlyTheScannerAndTheLogNamesTheModule) {
  PluginTree tree;
  tree.bundle("Crash", "Crash.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  EXPECT_FALSE(scanner.readUntilEnd());
  const auto code = scanner.wait();
  // Must hold before the code is dereferenced below.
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

// The two bundles lie under separate roots, so the second scan does not meet the hanging module
// again and tests only whether the process can still work.
TEST(MisbehavingPlugins, AHangingModuleFailsTheScanByNameAndTheScannerStaysUsable) {
  PluginTree tree;
  tree.bundle("Hang", "hang/Hang.vst3");
  tree.bundle("Echo", "good/Echo.vst3");
  const std::string hang = tree.at("hang/Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("b1", "scan.begin", "heavy", foldersPayload({tree.at("hang")})));
  ASSERT_TRUE(scanner.readUntilEnd());
  const std::string message = hangText(hang);
  EXPECT_EQ(
      scanner.events("scan.failed"),
      std::vector<std::string>{
          R"({"type":"event","event":"scan.failed","payload":{"scanId":1,"message":")" + message +
          R"(","error":{"code":"INTERNAL","type":"INTERNAL","i18n_key":"error.scan.failed","i18n_params":{},"technical_message":")" +
          message + R"(","severity":"error"}}})"});
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("event", "") == "scan.log"; }));
  // The failure is reported twice with the same message: in the scan.failed event and in the last
  // mirrored log record.
  auto records = scanner.mirroredRecords();
  EXPECT_EQ(records.back()["event"], "scan.worker.exception");
  EXPECT_EQ(records.back()["payload"]["message"], message);

  // The stuck module is left behind; the next scan runs.
  scanner.send(requestLine("b2", "scan.begin", "heavy", foldersPayload({tree.at("good")})));
  ASSERT_TRUE(scanner.readUntilEnd());
  // The first scan ended in scan.failed, so this single event belongs to the second.
  EXPECT_EQ(scanner.events("scan.finished").size(), 1u);
  scanner.closeInput();
  // The stuck thread is still inside the module here; main() leaves through std::_Exit(0) in that
  // case, so the exit is still a clean 0.
  EXPECT_EQ(scanner.wait(), 0);
}

TEST(MisbehavingPlugins, EndOfInputDuringAHangStillEndsTheScanner) {
  PluginTree tree;
  tree.bundle("Hang", "Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("b1", "scan.begin", "heavy", foldersPayload({tree.root()})));
  // Waiting for the loading record makes sure the input is closed while the module is being
  // loaded, not before the walk gets there.
  ASSERT_TRUE(scanner.readUntil([](const json& l) {
    return l.value("event", "") == "scan.log" && l["payload"]["event"] == "scan.module.loading";
  }));
  scanner.closeInput();
  // The failure must still be written after the end of input, which needs the server to outlive
  // the service during shutdown.
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.failed").size(), 1u);
  EXPECT_EQ(scanner.wait(), 0);
}

// Mixes good, faulty and fake modules with a link loop in one walk, and checks the totals that
// come out of it.
TEST(MisbehavingPlugins, AWholeTreeOfTestBundlesScansToItsEnd) {
  PluginTree tree;
  for (const char* name : {"Synth", "Echo", "Legacy", "Chatty", "Throws", "NoEntry", "EntryFails"}) {
    tree.bundle(name, std::string("bundles/") + name + ".vst3");
  }
  // Resolved from bundles/loop, this leads back to the tree's root, which is already being walked.
  // The walk has to warn and turn back, or it would meet the same bundles again.
  tree.link("bundles/loop/back", "../..");
  tree.file("notes/readme.txt");
  // Entries with a module's name count as modules whatever they are: this file, the pipe and the
  // two files under "more" join the seven bundles to make 11, yet describe no class.
  tree.file("x.vst3");
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so reaching
  // the end event shows that the scan does not get stuck on it.
  tree.fifo("pipe.vst3");
  tree.file("more/a.vst3");
  tree.file("more/b.vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("scan-begin-7", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.progress").size(), 1u);  // 11 modules: one progress at the tenth
  std::multiset<std::string> names;
  for (const auto& line : scanner.events("scan.discovered")) {
    // ordered_json keeps the keys as they were written; plain json sorts them, and the order could
    // not be checked.
    const auto p = nlohmann::ordered_json::parse(line)["payload"];
    std::vector<std::string> keys;
    for (const auto& item : p.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "format", "identifier", "path", "name", "category", "vendor",
                                              "pluginCategory", "subCategories"}));
    names.insert(p["name"].get<std::string>());
  }
  // Synth has two classes, Echo, Legacy and Chatty one each, which gives the total of 5 below. The
  // second Synth name ends in a non-ASCII letter, so UTF-8 has to pass through unchanged.
  EXPECT_EQ(names, (std::multiset<std::string>{"Velmor Synth", "Velmor Synth Pad \xC3\x9C", "Velmor Echo",
                                               "Velmor Legacy", "Velmor Chatty"}));
  EXPECT_EQ(scanner.events("scan.finished"),
            std::vector<std::string>{
                R"({"type":"event","event":"scan.finished","payload":{"scanId":1,"total":5,"unique":5}})"});
  EXPECT_TRUE(scanner.badLines().empty());
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

// With scan.start the failure is the answer to the request itself, carrying its id, where the
// scan.begin tests look for a scan.failed event.
TEST(MisbehavingPlugins, ScanStartOverAHangingModuleAnswersWithTheFailure) {
  PluginTree tree;
  tree.bundle("Hang", "Hang.vst3");
  ScannerProcess scanner(ScannerProcess::Env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}});
  scanner.send(requestLine("st", "scan.start", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("type", "") == "response"; }));
  EXPECT_EQ(
      scanner.responses().back(),
      errorLine("st", "INTERNAL", hangText(tree.at("Hang.vst3"))));
  scanner.send(requestLine("s", "scan.status", "", ""));
  ASSERT_TRUE(scanner.readUntil([](const json& l) { return l.value("id", "") == "s"; }));
  // scanned stays 0 because Walk::inspect() counts a module only after the inspector has returned,
  // which it never did for this one.
  EXPECT_EQ(
      scanner.responses().back(),
      okLine("s", R"({"running":false,"scanId":1,"cancelRequested":false,"scanned":0,"lastTotal":0,"lastUnique":0})"));
}

// A module that hangs costs the scan its end, not its findings: what the walk
// found before it is announced with the failure, and later scans pass over that
// module until its file changes.
TEST(MisbehavingPlugins, AHangingModuleIsReportedWithTheFindingsAndPassedOverUntilItChanges) {
  PluginTree tree;
  tree.bundle("Echo", "a/Echo.vst3");
  tree.bundle("Hang", "b/Hang.vst3");
  tree.bundle("Synth", "c/Synth.vst3");
  const std::string hang = tree.at("b/Hang.vst3");
  // The three runs below are separate processes given the same cache folder, so that a later one
  // can know of the hang an earlier one met.
  const TempDir cache;
  const ScannerProcess::Env env{{"VELMOR_SCANNER_MODULE_TIMEOUT_MS", "1000"}, {"XDG_CACHE_HOME", cache.path()}};
  // Three roots instead of one fix the order: roots are walked as listed, while the entries of a
  // single folder come in whatever order the file system gives them.
  const std::string request = foldersPayload({tree.at("a"), tree.at("b"), tree.at("c")});
  auto namesOf = [](const ScannerProcess& scanner) {
    std::multiset<std::string> names;
    for (const auto& line : scanner.events("scan.discovered")) names.insert(json::parse(line)["payload"]["name"]);
    return names;
  };
  auto skippedOf = [](const ScannerProcess& scanner) {
    std::vector<std::string> paths;
    for (const auto& r : scanner.mirroredRecords()) {
      if (r["event"] == "scan.module.skipped") paths.push_back(r["payload"]["path"]);
    }
    return paths;
  };

  {
    ScannerProcess scanner(env);
    scanner.send(requestLine("b1", "scan.begin", "heavy", request));
    ASSERT_TRUE(scanner.readUntilEnd());
    // Synth is absent because its root comes after the hanging module, and the walk never got
    // there.
    EXPECT_EQ(namesOf(scanner), (std::multiset<std::string>{"Velmor Echo"}));
    ASSERT_EQ(scanner.events("scan.failed").size(), 1u);
    EXPECT_EQ(json::parse(scanner.events("scan.failed")[0])["payload"]["message"], hangText(hang));
    // The findings come before the end event.
    const auto& lines = scanner.lines();
    const auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("\"event\":\"scan.discovered\"") != std::string::npos;
    });
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("\"event\":\"scan.failed\"") != std::string::npos;
    });
    // Were there no discovered event, found would be the end of the list and this would fail as
    // well.
    EXPECT_LT(found, failed);
  }
  {
    ScannerProcess scanner(env);
    scanner.send(requestLine("b2", "scan.begin", "heavy", request));
    ASSERT_TRUE(scanner.readUntilEnd(10000));
    EXPECT_EQ(scanner.events("scan.finished").size(), 1u);
    // Passing over the hanging module lets the walk reach the third root, so Synth's two classes
    // appear for the first time.
    EXPECT_EQ(namesOf(scanner), (std::multiset<std::string>{"Velmor Echo", "Velmor Synth", "Velmor Synth Pad \xC3\x9C"}));
    EXPECT_EQ(skippedOf(scanner), std::vector<std::string>{hang});
  }
  // A new copy of the module (another modification time) is inspected again.
  const std::string library = hang + "/Contents/x86_64-linux/Hang.so";
  // The first entry is the access time, left as it is; the second sets the modification time to a
  // fixed value other than that of the fresh copy.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, library.c_str(), times, 0), 0);
  {
    ScannerProcess scanner(env);
    scanner.send(requestLine("b3", "scan.begin", "heavy", request));
    ASSERT_TRUE(scanner.readUntilEnd());
    // The module hangs again, which proves that it was loaded and not passed over.
    EXPECT_EQ(scanner.events("scan.failed").size(), 1u);
    EXPECT_TRUE(skippedOf(scanner).empty());
  }
}

// A module file cut short (a copy still under way) must not take the scanner down
// with SIGBUS: it is refused with the reason, and the walk goes on.
TEST(MisbehavingPlugins, ACutShortModuleIsRefusedWithItsReasonAndTheScanGoesOn) {
  PluginTree tree;
  tree.bundle("Echo", "Cut.vst3");
  tree.bundle("Synth", "z/Synth.vst3");
  const std::string library = tree.at("Cut.vst3/Contents/x86_64-linux/Cut.so");
  // The library is renamed along with its bundle, so that Cut.vst3 holds a Cut.so and the
  // shortened file is the only thing wrong with it.
  std::filesystem::rename(tree.at("Cut.vst3/Contents/x86_64-linux/Echo.so"), library);
  const auto full = std::filesystem::file_size(library);
  // Cut inside its load segments, as a copy stopped early leaves it.
  std::filesystem::resize_file(library, full / 8);
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.finished").size(), 1u);
  EXPECT_EQ(scanner.events("scan.discovered").size(), 2u);  // the synth's two classes
  std::vector<std::string> reasons;
  for (const auto& r : scanner.mirroredRecords()) {
    // The message is the text inspectVst3Module() returned, handed on by the walk as the refusal.
    if (r["event"] == "scan.module.refused") reasons.push_back(r["payload"]["message"]);
  }
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("the module file is cut short"), std::string::npos) << reasons[0];
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

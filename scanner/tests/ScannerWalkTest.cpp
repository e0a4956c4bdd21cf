// How a scan walks folder trees: links, loops, unreadable entries, non-bundles, nesting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "PluginTree.h"
#include "ScanOutcome.h"

using namespace VELMOR::TEST;

namespace {

using Found = std::multiset<std::pair<std::string, std::string>>;
using Warnings = std::set<std::pair<std::string, std::string>>;

// The Synth module holds two plug-ins, so one path appears with two names. The second name ends in
// the UTF-8 bytes of a capital U with umlaut, which checks that names outside ASCII come through
// unchanged.
Found synthAt(const std::string& path) { return {{path, "Velmor Synth"}, {path, "Velmor Synth Pad \xC3\x9C"}}; }

Found merged(Found a, const Found& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace

// Each row builds a tree, names the roots to scan and states the expected plug-ins, warnings and
// end payload. The expectations are functions because their paths depend on the temporary tree,
// which exists only once the loop below reaches the row. In the payloads, total counts every
// plug-in found and unique leaves out repeats of the same one under the same path.
TEST(ScannerWalk, TreesAgainstWhatTheScanFinds) {
  struct Case {
    const char* name;
    std::function<void(const PluginTree&)> build;
    std::function<std::vector<std::string>(const PluginTree&)> roots;
    std::function<Found(const PluginTree&)> found;
    std::function<Warnings(const PluginTree&)> warnings;
    std::string endPayload;
  };
  const auto rootOnly = [](const PluginTree& t) { return std::vector<std::string>{t.root()}; };
  const auto none = [](const PluginTree&) { return Warnings{}; };
  const Case cases[] = {
      {"a link back to an ancestor ends instead of looping",
       [](const PluginTree& t) {
         t.bundle("Synth", "a/Synth.vst3");
         // Link targets are relative to the folder holding the link, so both "a/.." and
         // "a/b/../.." lead to the root, which is still being walked at that moment.
         t.link("a/up", "..");
         t.link("a/b/again", "../..");
       },
       rootOnly, [](const PluginTree& t) { return synthAt(t.at("a/Synth.vst3")); },
       [](const PluginTree& t) {
         const std::string loop = "folder link loop: this folder is already being walked";
         return Warnings{{t.at("a/up"), loop}, {t.at("a/b/again"), loop}};
       },
       R"({"scanId":1,"total":2,"unique":2})"},
      {"an entry whose status cannot be read is passed over, its folder goes on",
       [](const PluginTree& t) {
         // A link to itself can never be resolved, so asking for its status fails. The second link
         // shows that a module ending makes no difference.
         t.link("self", "self");
         t.link("loop.vst3", "loop.vst3");
         t.bundle("Echo", "Echo.vst3");
       },
       rootOnly,
       [](const PluginTree& t) {
         return Found{{t.at("Echo.vst3"), "Velmor Echo"}};
       },
       [](const PluginTree& t) {
         const std::string why = "cannot read the entry's status: Too many levels of symbolic links";
         return Warnings{{t.at("self"), why}, {t.at("loop.vst3"), why}};
       },
       R"({"scanId":1,"total":1,"unique":1})"},
      {"files that are no modules are passed over without blocking",
       [](const PluginTree& t) {
         t.file("x.vst3");
         // Opening a pipe for reading normally blocks until a writer appears, so a scan that
         // opened either of these would hang. The second one sits where a bundle keeps its binary.
         t.fifo("pipe.vst3");
         t.fifo("Bundle.vst3/Contents/x86_64-linux/Bundle.so");
         t.file("readme.txt");
         // A link to nothing is passed over silently, unlike the self-links in the row above,
         // which bring a warning.
         t.link("dangling.vst3", "nowhere.vst3");
         t.bundle("Legacy", "Upper.VST3/Legacy.vst3");  // an upper-case ending is an ordinary folder
         t.bundle("Echo", ".vst3/Echo.vst3");           // so is a hidden folder named .vst3
       },
       rootOnly,
       [](const PluginTree& t) {
         return Found{{t.at("Upper.VST3/Legacy.vst3"), "Velmor Legacy"}, {t.at(".vst3/Echo.vst3"), "Velmor Echo"}};
       },
       none, R"({"scanId":1,"total":2,"unique":2})"},
      {"a bundle is never walked into",
       [](const PluginTree& t) {
         t.bundle("Synth", "Synth.vst3");
         // This module is valid but lies inside another bundle. Were it found, the total would be
         // 3 instead of the 2 plug-ins of Synth.
         t.bundle("Echo", "Synth.vst3/Contents/Resources/Echo.vst3");
       },
       rootOnly, [](const PluginTree& t) { return synthAt(t.at("Synth.vst3")); }, none,
       R"({"scanId":1,"total":2,"unique":2})"},
      {"a root that is a bundle is listed like a folder",
       [](const PluginTree& t) {
         t.bundle("Synth", "Synth.vst3");
         t.bundle("Echo", "Synth.vst3/Contents/Resources/Echo.vst3");
       },
       [](const PluginTree& t) { return std::vector<std::string>{t.at("Synth.vst3")}; },
       [](const PluginTree& t) {
         return Found{{t.at("Synth.vst3/Contents/Resources/Echo.vst3"), "Velmor Echo"}};
       },
       none, R"({"scanId":1,"total":1,"unique":1})"},
      {"a root inside another finds its modules twice under one path",
       [](const PluginTree& t) { t.bundle("Echo", "inner/Echo.vst3"); },
       [](const PluginTree& t) {
         // The inner folder is walked once through the outer root and once as a root itself. That
         // makes a total of 2 but one unique plug-in, and it is expected among the discoveries
         // only once.
         return std::vector<std::string>{t.root(), t.at("inner")};
       },
       [](const PluginTree& t) {
         return Found{{t.at("inner/Echo.vst3"), "Velmor Echo"}};
       },
       none, R"({"scanId":1,"total":2,"unique":1})"},
      {"a linked sibling folder is a second path",
       [](const PluginTree& t) {
         t.bundle("Echo", "real/Echo.vst3");
         // The link leads to a sibling, not to a folder being walked, so it is followed. The two
         // paths differ, so both plug-ins count as unique.
         t.link("alias", "real");
       },
       rootOnly,
       [](const PluginTree& t) {
         return Found{{t.at("real/Echo.vst3"), "Velmor Echo"}, {t.at("alias/Echo.vst3"), "Velmor Echo"}};
       },
       none, R"({"scanId":1,"total":2,"unique":2})"},
      {"names are bytes: case and backslashes are kept",
       [](const PluginTree& t) {
         // The C++ literal stands for a single backslash, which is an ordinary byte in a Linux
         // file name. The next two folders differ only in case, so the test needs a case-sensitive
         // file system.
         t.bundle("Echo", "Plug\\ins/Echo.vst3");
         t.bundle("Synth", "plugins/Synth.vst3");
         t.bundle("Legacy", "Plugins/Legacy.vst3");
       },
       [](const PluginTree& t) {
         return std::vector<std::string>{t.at("Plug\\ins"), t.at("plugins"), t.at("Plugins")};
       },
       [](const PluginTree& t) {
         return merged(synthAt(t.at("plugins/Synth.vst3")), Found{{t.at("Plug\\ins/Echo.vst3"), "Velmor Echo"},
                                                                  {t.at("Plugins/Legacy.vst3"), "Velmor Legacy"}});
       },
       none, R"({"scanId":1,"total":4,"unique":4})"},
      {"a missing root and a file root are passed over, each with a warning",
       [](const PluginTree& t) {
         t.file("file.txt");
         t.bundle("Echo", "good/Echo.vst3");
       },
       [](const PluginTree& t) {
         return std::vector<std::string>{t.at("missing"), t.at("file.txt"), t.at("good")};
       },
       [](const PluginTree& t) {
         return Found{{t.at("good/Echo.vst3"), "Velmor Echo"}};
       },
       [](const PluginTree& t) {
         return Warnings{{t.at("missing"), "no such folder"}, {t.at("file.txt"), "not a folder"}};
       },
       R"({"scanId":1,"total":1,"unique":1})"},
  };
  for (const auto& c : cases) {
    PluginTree tree;
    c.build(tree);
    const ScanOutcome out = scanFolders(c.roots(tree));
    // The row's name is added to each failure message, since all rows share these checks.
    EXPECT_EQ(out.endEvent, "scan.finished") << c.name;
    EXPECT_EQ(out.endPayload, c.endPayload) << c.name;
    EXPECT_EQ(out.discovered, c.found(tree)) << c.name;
    EXPECT_EQ(out.warnings, c.warnings(tree)) << c.name;
    EXPECT_TRUE(out.badLines.empty()) << c.name;
  }
}

TEST(ScannerWalk, AnUnreadableFolderIsAWarningAndTheRestIsWalked) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from listing a folder";
  PluginTree tree;
  tree.bundle("Echo", "open/Echo.vst3");
  tree.bundle("Legacy", "locked/Legacy.vst3");
  // Mode 0 takes away the right to list the folder. It is put back right after the scan, before
  // the checks.
  ASSERT_EQ(::chmod(tree.at("locked").c_str(), 0), 0);
  const ScanOutcome out = scanFolders({tree.root()});
  ::chmod(tree.at("locked").c_str(), 0700);
  EXPECT_EQ(out.discovered, (Found{{tree.at("open/Echo.vst3"), "Velmor Echo"}}));
  EXPECT_EQ(out.warnings, (Warnings{{tree.at("locked"), "cannot list the folder: Permission denied"}}));
  EXPECT_EQ(out.endEvent, "scan.finished");
}

TEST(ScannerWalk, ProgressComesWithEveryTenthModule) {
  PluginTree tree;
  for (int i = 0; i < 25; ++i) tree.file("m" + std::to_string(i) + ".vst3");
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({tree.root()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  const auto progress = scanner.events("scan.progress");
  // Of the 25 files, the 10th and the 20th bring a progress event; the last five do not fill
  // another ten.
  ASSERT_EQ(progress.size(), 2u);
  const auto first = nlohmann::json::parse(progress[0])["payload"];
  const auto second = nlohmann::json::parse(progress[1])["payload"];
  EXPECT_EQ(first["scanned"], 10);
  EXPECT_EQ(second["scanned"], 20);
  // A reverse search limited to position 0 is a test for the prefix.
  EXPECT_EQ(first["path"].get<std::string>().rfind(tree.root() + "/m", 0), 0u);
  ASSERT_TRUE(scanner.send(requestLine("s", "scan.status", "", "")));
  // The response to scan.begin may still come after the end event, so the id is needed to pick the
  // right answer. Reading stops at that line, which makes it the last of the responses.
  ASSERT_TRUE(scanner.readUntil(
      [](const nlohmann::json& l) { return l.value("type", "") == "response" && l.value("id", "") == "s"; }));
  // The status repeats the last reported progress, 20, not the 25 files walked.
  EXPECT_EQ(nlohmann::json::parse(scanner.responses().back())["payload"]["scanned"], 20);
}

// The scanner over plug-ins built by their makers' own toolkits: every bundle is
// found and every audio class is its own finding, named, attributed and
// identified as the bundle itself (its moduleinfo.json) and the SDK's validator say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ScannerProcess.h"

using namespace VELMOR::TEST;
using nlohmann::json;

namespace {

struct Finding {
  std::string name;
  std::string vendor;
  std::string subCategories;
  std::string path;
};

// moduleinfo.json is written with trailing commas, which strict JSON refuses.
// A bundle copied so that the copy is ours to change: the shared bundles are read-only, and a
// copy keeping their modes could not be written into, or cut, by a plain user.
void copyWritable(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy_file(entry.path(), target);
      fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

json readModuleInfo(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(std::regex_replace(text.str(), std::regex(",(\\s*[}\\]])"), "$1"));
}

std::string joined(const json& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "|") + item.get<std::string>();
  return out;
}

}  // namespace

TEST(RealPluginScan, EveryClassOfEveryBundleAsTheBundleDescribesIt) {
  const std::string folder = realPluginFolder();
  if (folder.empty()) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({folder})));
  ASSERT_TRUE(scanner.readUntilEnd());
  ASSERT_EQ(scanner.events("scan.finished").size(), 1u) << scanner.stdErr();

  std::map<std::string, Finding> byId;
  std::set<std::string> paths;
  for (const auto& line : scanner.events("scan.discovered")) {
    const json p = json::parse(line)["payload"];
    EXPECT_EQ(p["format"], "vst3");
    EXPECT_EQ(p["category"], "Audio Module Class");
    byId[p["identifier"]] = {p["name"], p["vendor"], p["subCategories"], p["path"]};
    paths.insert(p["path"].get<std::string>());
  }
  std::set<std::string> bundles;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".vst3") bundles.insert(entry.path().string());
  }
  EXPECT_EQ(paths, bundles);

  // What the bundles that carry a moduleinfo.json say of their audio classes.
  std::size_t described = 0;
  for (const std::string& bundle : bundles) {
    const auto info = std::filesystem::path(bundle) / "Contents/Resources/moduleinfo.json";
    if (!std::filesystem::exists(info)) continue;
    const json moduleInfo = readModuleInfo(info);
    for (const auto& cls : moduleInfo["Classes"]) {
      if (cls["Category"] != "Audio Module Class") continue;
      ++described;
      const std::string id = cls["CID"];
      SCOPED_TRACE(bundle + " " + id);
      ASSERT_EQ(byId.count(id), 1u);
      EXPECT_EQ(byId[id].name, cls["Name"]);
      EXPECT_EQ(byId[id].vendor, cls["Vendor"]);
      EXPECT_EQ(byId[id].subCategories, joined(cls["Sub Categories"]));
      EXPECT_EQ(byId[id].path, bundle);
    }
  }
  EXPECT_GE(described, 7u);  // again's two, note-expression-synth's two among them

  // The framework that writes no moduleinfo.json: its ids as the validator prints them.
  const std::map<std::string, std::pair<std::string, std::string>> others = {
      {"2046504473616C636F664E6472747344", {"Info", "d_info.vst3"}},
      {"2046504473616C6372544D6472747344", {"MidiThrough", "d_midiThrough.vst3"}},
  };
  for (const auto& [id, expected] : others) {
    SCOPED_TRACE(id);
    ASSERT_EQ(byId.count(id), 1u);
    EXPECT_EQ(byId[id].name, expected.first);
    EXPECT_EQ(byId[id].vendor, "DISTRHO");
    EXPECT_EQ(byId[id].path, folder + "/" + expected.second);
  }
  EXPECT_EQ(byId.size(), described + 5);  // and one class in each of the five framework bundles
}

// A real module cut short as a copy still under way leaves it: refused with the
// reason, no SIGBUS, and the rest of the folder is found.
TEST(RealPluginScan, ATruncatedCopyOfARealModuleIsRefusedAndTheScanGoesOn) {
  const std::string folder = realPluginFolder();
  if (folder.empty()) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  const TempDir root;
  namespace fs = std::filesystem;
  copyWritable(folder + "/again.vst3", root.path() + "/again.vst3");
  copyWritable(folder + "/adelay.vst3", root.path() + "/adelay.vst3");
  const std::string library = root.path() + "/again.vst3/Contents/x86_64-linux/again.so";
  ASSERT_TRUE(fs::exists(library));
  fs::resize_file(library, fs::file_size(library) * 3 / 5);

  ScannerProcess scanner;
  scanner.send(requestLine("b", "scan.begin", "heavy", foldersPayload({root.path()})));
  ASSERT_TRUE(scanner.readUntilEnd());
  EXPECT_EQ(scanner.events("scan.finished").size(), 1u);
  std::vector<std::string> names;
  for (const auto& line : scanner.events("scan.discovered")) names.push_back(json::parse(line)["payload"]["name"]);
  EXPECT_EQ(names, std::vector<std::string>{"ADelay"});
  std::vector<json> refused;
  for (const auto& r : scanner.mirroredRecords()) {
    if (r["event"] == "scan.module.refused") refused.push_back(r["payload"]);
  }
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["path"], root.path() + "/again.vst3");
  EXPECT_NE(refused[0]["message"].get<std::string>().find("the module file is cut short"), std::string::npos)
      << refused[0].dump();
  scanner.closeInput();
  EXPECT_EQ(scanner.wait(), 0);
}

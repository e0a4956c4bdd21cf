// Loads that name the plug-in class they want, through the real engine process:
// each class of a module with several is hosted by its id (in the form scans give
// it, and in the older form caches kept), a load that names none takes the first
// audio class, an id the module lacks is refused with the reason, and a module
// that cannot be loaded says why.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "EngineProcess.h"
#include "TempDir.h"

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;
using VELMOR::TEST::TempDir;

namespace {

std::string bundle(const std::string& name) { return std::string(VELMOR_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3"; }

std::string realPlugin(const std::string& name) {
  const auto folder = (std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins").lexically_normal();
  return std::filesystem::is_directory(folder) ? (folder / name).string() : std::string();
}

bool eventually(const std::function<bool()>& condition, int timeoutMs = 60000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class Engine {
 public:
  Engine() : engine_({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", std::nullopt}}) {}

  Json call(const std::string& cmd, const Json& payload = Json::object()) {
    Json request = {{"type", "request"}, {"id", "r" + std::to_string(++next_)}, {"cmd", cmd}, {"payload", payload}};
    return Json::parse(engine_.request(request.dump()));
  }
  // A load job from begin to its result; `payload` names path and class.
  Json load(Json payload) {
    payload["channelId"] = channel_;
    const Json begun = call("plugin.load.begin", payload);
    EXPECT_EQ(begun.value("ok", false), true) << begun.dump();
    const std::uint32_t job = begun["payload"].value("jobId", 0u);
    EXPECT_TRUE(eventually([&] {
      const std::string state = call("plugin.load.status", {{"jobId", job}})["payload"].value("state", "");
      return state == "succeeded" || state == "failed";
    }));
    return call("plugin.load.result", {{"jobId", job}});
  }
  // The hosted plug-ins as plugin.diagnostics lists them.
  Json hosted() { return call("plugin.diagnostics")["payload"]["plugins"]; }

 private:
  EngineProcess engine_;
  int next_ = 0;
  std::uint32_t channel_ = 1;
};

}  // namespace

// Our bundle whose first audio class refuses to initialise and whose second loads.
TEST(PluginClassLoad, TheClassALoadNamesAndNoOther) {
  const std::string second = "56454C4D53494E450000000000000001";
  struct Case {
    const char* what;
    Json classId;  // null: no classId in the request
    bool loads;
  };
  const Case cases[] = {
      {"no class named: the first audio class that loads", nullptr, true},
      {"an empty class id counts as none", "", true},
      {"the loading class by id", second, true},
      {"its id in lower case", "56454c4d53494e450000000000000001", true},
      {"its id in the older stored form", "4D4C45564953454E0000000000000001", true},
      // Named, the failing class is not swapped for the other one.
      {"the failing class by id", "56454C4D53494E4500000000000000B0", false},
      {"an id the module lacks", "00000000000000000000000000000009", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine engine;
    Json payload = {{"path", bundle("SineTwoClasses")}};
    if (!c.classId.is_null()) payload["classId"] = c.classId;
    const Json result = engine.load(payload);
    ASSERT_EQ(result.value("ok", false), c.loads) << result.dump();
    const Json hosted = engine.hosted();
    if (!c.loads) {
      EXPECT_TRUE(hosted.empty()) << hosted.dump();
      continue;
    }
    EXPECT_EQ(result["payload"]["classId"], second);
    ASSERT_EQ(hosted.size(), 1u) << hosted.dump();
    EXPECT_EQ(hosted[0]["classId"], second);
  }
  Engine engine;
  const Json missing = engine.load({{"path", bundle("SineTwoClasses")}, {"classId", "00000000000000000000000000000009"}});
  EXPECT_NE(missing["error"]["details"].value("lastError", "").find(
                "the module has no audio class with id 00000000000000000000000000000009"),
            std::string::npos)
      << missing.dump();
}

// The loader's own words reach the client where a module does not load.
TEST(PluginClassLoad, AModuleThatDoesNotLoadSaysWhy) {
  const TempDir dir;
  const std::string cut = dir.path() + "/Cut.vst3";
  std::filesystem::copy(bundle("Echo"), cut, std::filesystem::copy_options::recursive);
  const std::string library = cut + "/Contents/x86_64-linux/Cut.so";
  std::filesystem::rename(cut + "/Contents/x86_64-linux/Echo.so", library);
  std::filesystem::resize_file(library, std::filesystem::file_size(library) / 8);
  const std::string garbage = dir.path() + "/Garbage.vst3";
  std::filesystem::create_directories(garbage + "/Contents/x86_64-linux");
  { std::FILE* f = std::fopen((garbage + "/Contents/x86_64-linux/Garbage.so").c_str(), "w"); std::fputs("not a library\n", f); std::fclose(f); }
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {cut, "the module file is cut short"},
      {garbage, "cannot load the module: "},
      {dir.path() + "/Missing.vst3", "cannot read the module's status"},
  };
  Engine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Json result = engine.load({{"path", c.path}});
    ASSERT_EQ(result.value("ok", true), false) << result.dump();
    EXPECT_NE(result["error"]["details"].value("lastError", "").find(c.reason), std::string::npos) << result.dump();
  }
  EXPECT_TRUE(engine.hosted().empty());
}

// A path outside ASCII, sent \u-escaped as JSON writers may, names the same bundle.
TEST(PluginClassLoad, AnEscapedPathLoadsTheBundleItNames) {
  const TempDir dir;
  const std::string folder = dir.path() + "/Pl\xC3\xBCgins";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(bundle("Gain"), folder + "/Gain.vst3", std::filesystem::copy_options::recursive);
  // Written by hand: a JSON library would send the letter itself.
  const std::string line = R"({"type":"request","id":"esc","cmd":"plugin.load.begin","payload":{"channelId":1,"path":")" +
                           dir.path() + R"(/Pl\u00fcgins/Gain.vst3"}})";
  VELMOR::TEST::EngineProcess raw({"--json"}, {{"VELMOR_INSTRUMENTS_DIR", std::nullopt}});
  const Json begun = Json::parse(raw.request(line));
  ASSERT_EQ(begun.value("ok", false), true) << begun.dump();
  const std::uint32_t job = begun["payload"].value("jobId", 0u);
  Json outcome;
  EXPECT_TRUE(eventually([&] {
    const Json status = Json::parse(raw.request(
        R"({"type":"request","id":"s","cmd":"plugin.load.status","payload":{"jobId":)" + std::to_string(job) + "}}"));
    const std::string state = status["payload"].value("state", "");
    return state == "succeeded" || state == "failed";
  }));
  outcome = Json::parse(
      raw.request(R"({"type":"request","id":"r","cmd":"plugin.load.result","payload":{"jobId":)" + std::to_string(job) + "}}"));
  ASSERT_EQ(outcome.value("ok", false), true) << outcome.dump();
  EXPECT_EQ(outcome["payload"]["path"], folder + "/Gain.vst3");
}

// The two classes of the SDK's again sample, each by the id its moduleinfo.json
// gives: the side-chain class is the one with the second audio input.
TEST(PluginClassLoad, EachClassOfTheRealAgainModuleByItsId) {
  const std::string again = realPlugin("again.vst3");
  if (again.empty()) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  struct Case {
    const char* classId;
    const char* plugin;
    int inputBuses;
  };
  const Case cases[] = {
      {"84E8DE5F92554F5396FAE4133C935A18", "AGain VST3", 1},
      {"41347FD6FED64094AFBB12B7DBA1D441", "AGain SideChain VST3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    Engine engine;
    const Json result = engine.load({{"path", again}, {"classId", c.classId}});
    ASSERT_EQ(result.value("ok", false), true) << result.dump();
    EXPECT_EQ(result["payload"]["classId"], c.classId);
    EXPECT_EQ(result["payload"]["vendor"], "Steinberg Media Technologies");
    EXPECT_EQ(result["payload"]["inputBusCount"], c.inputBuses);
  }
}

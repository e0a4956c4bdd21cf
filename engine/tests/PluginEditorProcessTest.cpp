// Editor windows of a plug-in hosted by the real engine process, on a real X
// server (the test runs under xvfb-run): open, reuse, focus, close, a remove
// that takes the window with it, and an X server that goes away.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BundleJournal.h"
#include "EditorLook.h"
#include "EngineProcess.h"
#include "Recording.h"
#include "ReplyLines.h"
#include "TempDir.h"

// Xlib last: its macros would otherwise rename parts of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using Json = nlohmann::json;
using VELMOR::TEST::EngineProcess;

namespace {

Json call(EngineProcess& engine, const std::string& cmd, const std::string& payload = "{}") {
  const std::string heavy = cmd == "plugin.load" ? R"("class":"heavy",)" : "";
  const Json r = Json::parse(engine.request(R"({"type":"request",)" + heavy + R"("id":"t","cmd":")" + cmd +
                                            R"(","payload":)" + payload + "}"));
  EXPECT_EQ(r["ok"], true) << cmd << ": " << r.dump();
  return r.value("payload", Json());
}

// The engine's editor windows, as the test's own connection to the server sees them.
std::vector<std::string> editorTitles() {
  std::vector<std::string> out;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display, children[i], &hint) == 0) continue;
      if (std::string(hint.res_class) == "VelmorVstHostWindow") {
        char* name = nullptr;
        out.push_back(XFetchName(display, children[i], &name) != 0 && name != nullptr ? name : "");
        if (name != nullptr) XFree(name);
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return out;
}

// Window changes reach another connection a moment after the engine's reply.
bool titlesBecome(const std::vector<std::string>& expected) {
  for (int i = 0; i < 6000; ++i) {
    if (editorTitles() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The bundles built by their makers' toolkits, beside the source tree; empty when absent.
std::filesystem::path realPluginDir() {
  const std::filesystem::path dir = std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins";
  return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

// An X server of the test's own, which it can kill: an Xvfb on a display number
// far above those picked for the other runs (which take the lowest free one), so
// that it can be started again on the same number.
class OwnXServer {
 public:
  OwnXServer() {
    for (int attempt = 0; attempt < 64 && number_ < 0; ++attempt) {
      const int number = 3000 + static_cast<int>((::getpid() * 7 + attempt * 13) % 5000);
      if (startOn(number)) number_ = number;
    }
  }
  ~OwnXServer() { kill(); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  bool running() const { return pid_ > 0; }
  std::string display() const { return ":" + std::to_string(number_); }
  // Gone at once, as a crashed server is: no client is told.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool restart() { return number_ >= 0 && startOn(number_); }

 private:
  // True once the server listens on :number (it writes the number to the pipe then).
  bool startOn(int number) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    const std::string name = ":" + std::to_string(number);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ready[1], 3);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1280x1024x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
      ::close(ready[0]);
      return false;
    }
    std::string said;
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    while (said.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0 && ::read(ready[0], &c, 1) == 1) {
      said += c;
    }
    ::close(ready[0]);
    if (said != std::to_string(number) + "\n") {  // the number is taken, or Xvfb did not start
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return false;
    }
    pid_ = pid;
    return true;
  }

  int number_ = -1;
  pid_t pid_ = -1;
};

std::vector<Json> records(const EngineProcess& engine, const std::string& event) {
  std::vector<Json> out;
  std::istringstream lines(engine.engineLog());
  for (std::string line; std::getline(lines, line);) {
    const Json record = Json::parse(line, nullptr, false);
    if (record.is_object() && record.value("event", "") == event) out.push_back(record);
  }
  return out;
}

bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// The X server going away (killed, as a crash would end it) leaves the engine
// playing and answering, with or without an editor open, one of the engine's own
// test bundles or a real plug-in whose toolkit keeps its own connection (VSTGUI's
// over XCB, DPF's over Xlib). Editors then fail with a clear reason until a
// server is there again.
TEST(PluginEditorProcess, TheXServerGoingAwayLeavesTheEnginePlaying) {
  struct Case {
    const char* name;
    std::string bundle;  // empty: none of the real plug-ins is there
    bool editorOpen;
  };
  const std::filesystem::path real = realPluginDir();
  const Case cases[] = {
      {"no editor open", VELMOR::TEST::hostedBundlePath("SineViewFixed"), false},
      {"our own editor open", VELMOR::TEST::hostedBundlePath("SineViewFixed"), true},
      {"VSTGUI editor open", real.empty() ? "" : (real / "again.vst3").string(), true},
      {"DPF editor open", real.empty() ? "" : (real / "d_parameters.vst3").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bundle.empty()) {
      std::cout << "skipped (../shared/testdata/plugins is absent): " << c.name << std::endl;
      continue;
    }
    OwnXServer server;
    ASSERT_TRUE(server.running()) << "no Xvfb of the test's own would start";
    VELMOR::TEST::TempDir dir;
    std::ofstream(dir.file("sim.json")) << R"({"name":"Sim Display","inputs":2,"outputs":2,
        "buffer":{"min":64,"max":2048,"preferred":256,"granularity":-1},"sampleRates":[48000],
        "sampleType":"Float32","clock":"realtime","record":"out.wav"})";
    EngineProcess engine(
        {"--json"},
        {{"DISPLAY", server.display()}, {"XAUTHORITY", std::nullopt}, {"VELMOR_ASIO_DRIVERS", dir.file("sim.json")}});
    int driver = -1;
    const Json drivers = call(engine, "engine.get_drivers_info")["drivers"];
    for (const Json& d : drivers) {
      if (d["name"] == "Sim Display") driver = d["index"];
    }
    ASSERT_GE(driver, 0);
    call(engine, "engine.apply_driver_config", Json{{"driverIndex", driver}, {"bufferSize", 256}}.dump());
    call(engine, "engine.open");
    call(engine, "engine.start");
    ASSERT_EQ(call(engine, "plugin.load", Json{{"path", c.bundle}}.dump())["index"], 0);
    if (c.editorOpen) {
      ASSERT_TRUE(call(engine, "plugin.ui.open", R"({"index":0})").contains("width"));
    }

    const std::string recording = dir.file("out.wav");
    ASSERT_TRUE(VELMOR::TEST::waitForRecordedFrames(recording, 4800));
    server.kill();
    ASSERT_TRUE(eventually([&] { return !records(engine, "plugin_ui.display.lost").empty(); })) << engine.engineLog();
    const std::vector<Json> lost = records(engine, "plugin_ui.display.lost");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0]["payload"], Json({{"display", server.display()}, {"editorsClosed", c.editorOpen ? 1 : 0}}));
    // A plug-in's own Xlib connection that found the server gone first is logged too.
    for (const Json& record : records(engine, "plugin_ui.plugin_display.lost")) {
      EXPECT_EQ(record["payload"], Json({{"display", server.display()}}));
    }

    // Playing on: the recording grows by another second, and requests are answered.
    const std::size_t frames = VELMOR::TEST::recordedFrames(recording);
    EXPECT_TRUE(VELMOR::TEST::waitForRecordedFrames(recording, frames + 48000));
    EXPECT_EQ(call(engine, "engine.status")["started"], true);
    const std::string noDisplay =
        "Cannot open X display: the connection to " + server.display() + " was lost and no display can be opened";
    EXPECT_EQ(engine.request(R"({"type":"request","id":"o","cmd":"plugin.ui.open","payload":{"index":0}})"),
              errorLine("o", "INTERNAL", noDisplay));
    EXPECT_EQ(engine.request(R"({"type":"request","id":"f","cmd":"plugin.ui.focus","payload":{"index":0}})"),
              errorLine("f", "NOT_FOUND", "Plugin UI is not open"));

    // A server on that display again: editors open there.
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(call(engine, "plugin.ui.open", R"({"index":0})").contains("width"));
    const std::vector<Json> back = records(engine, "plugin_ui.display.back");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]["payload"], Json({{"display", server.display()}, {"lost", server.display()}}));
    EXPECT_EQ(call(engine, "plugin.ui.close"), Json::object());
    call(engine, "engine.stop");
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0) << engine.stdErr();
  }
}

TEST(PluginEditorProcess, AnEditorWindowLivesFromOpenToClose) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  EngineProcess engine;
  EXPECT_EQ(
      call(engine, "plugin.load", Json{{"path", VELMOR::TEST::hostedBundlePath("SineViewFixed")}}.dump())["index"], 0);
  const Json opened = call(engine, "plugin.ui.open", R"({"index":0,"title":"Scale \"one\""})");
  ASSERT_TRUE(opened.is_object()) << opened.dump();
  ASSERT_EQ(opened.size(), 2u) << opened.dump();
  EXPECT_GT(opened["width"].get<int>(), 0);
  EXPECT_GT(opened["height"].get<int>(), 0);
  EXPECT_TRUE(titlesBecome({"Scale \"one\""})) << editorTitles().size();
  // A second open reuses the window and answers its size.
  EXPECT_EQ(call(engine, "plugin.ui.open", R"({"index":0})"), opened);
  EXPECT_EQ(call(engine, "plugin.ui.focus", R"({"index":0})"), Json::object());
  EXPECT_TRUE(titlesBecome({"Scale \"one\""}));
  EXPECT_EQ(call(engine, "plugin.ui.close"), Json::object());
  EXPECT_TRUE(titlesBecome({}));
  EXPECT_EQ(engine.request(R"({"type":"request","id":"f","cmd":"plugin.ui.focus","payload":{"index":0}})"),
            errorLine("f", "NOT_FOUND", "Plugin UI is not open"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}

TEST(PluginEditorProcess, RemovingAPluginOrItsChannelClosesItsWindowFirst) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  EngineProcess engine;
  const int track = call(engine, "channel.add_midi_tab_track",
                         R"({"tabTrackId":1,"midiChannel":0,"tempoMapRevision":0,"routingRevision":0})")["channelId"];
  const std::string sine = VELMOR::TEST::hostedBundlePath("SineViewFixed");
  call(engine, "plugin.load", Json{{"path", sine}}.dump());
  call(engine, "plugin.load", Json{{"path", sine}, {"channelId", track}}.dump());
  call(engine, "plugin.ui.open", R"({"index":0,"title":"live"})");
  call(engine, "plugin.ui.open", R"({"index":1,"title":"track"})");
  ASSERT_TRUE(titlesBecome({"live", "track"}) || titlesBecome({"track", "live"}));
  call(engine, "plugin.remove", R"({"index":0})");
  EXPECT_TRUE(titlesBecome({"track"}));
  call(engine, "channel.remove", R"({"channelId":)" + std::to_string(track) + "}");
  EXPECT_TRUE(titlesBecome({}));
  EXPECT_EQ(call(engine, "plugin.diagnostics"), Json::parse(R"({"plugins":[]})"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}

// The editors of plug-ins built by their makers' toolkits (VSTGUI, DPF with
// OpenGL) put their own window into the editor host: it must be mapped and drawn.
TEST(PluginEditorProcess, EveryRealPluginsEditorIsMappedAndDrawn) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const std::filesystem::path dir = realPluginDir();
  if (dir.empty()) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  const char* bundles[] = {"again.vst3",        "note-expression-synth.vst3",
                           "host-checker.vst3", "d_parameters.vst3",
                           "d_info.vst3",       "d_states.vst3",
                           "d_sendNote.vst3"};
  for (const char* bundle : bundles) {
    SCOPED_TRACE(bundle);
    EngineProcess engine;
    const Json loaded = call(engine, "plugin.load", Json{{"path", (dir / bundle).string()}}.dump());
    ASSERT_EQ(loaded["index"], 0) << loaded.dump();
    const Json opened = call(engine, "plugin.ui.open", R"({"index":0,"title":"real"})");
    ASSERT_TRUE(opened.contains("width")) << opened.dump();
    const VELMOR::TEST::EditorLook look = VELMOR::TEST::waitUntilEditorDrawn("real");
    EXPECT_TRUE(look.drawn()) << look.describe();
    EXPECT_FALSE(look.allBlack);
    EXPECT_EQ(call(engine, "plugin.ui.close"), Json::object());
    EXPECT_TRUE(titlesBecome({}));
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0) << engine.stdErr();
  }
}

// One engine hosts editors of toolkits that share libraries, one plug-in after
// the other, each removed before the next loads. An OpenGL editor first (the GL
// driver's libraries stay in memory for good): the synth's module is then the
// only one to hold the font libraries of its toolkit, and when they went with
// it the type system they registered with stayed; the gain's toolkit loaded
// them afresh, their types were refused as existing ones, and its editor waited
// forever in its first font lookup, so that its remove never came back.
TEST(PluginEditorProcess, EditorsOfModulesLoadedInTurnKeepWorking) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const std::filesystem::path dir = realPluginDir();
  if (dir.empty()) GTEST_SKIP() << "../shared/testdata/plugins is absent";
  struct Step {
    const char* bundle;
    const char* classId;
  };
  const Step steps[] = {
      {"d_parameters.vst3", "2046504473616C636D72506472747344"},
      {"note-expression-synth.vst3", "41466D9BB0654576B641098F686371B3"},  // With UI
      {"again.vst3", "84E8DE5F92554F5396FAE4133C935A18"},
      {"again.vst3", "41347FD6FED64094AFBB12B7DBA1D441"},  // SideChain
      {"note-expression-synth.vst3", "41466D9BB0654576B641098F686371B3"},
  };
  EngineProcess engine;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.bundle) + " " + step.classId);
    const std::string title = "turn " + std::to_string(index);
    const Json loaded =
        call(engine, "plugin.load", Json{{"path", (dir / step.bundle).string()}, {"classId", step.classId}}.dump());
    ASSERT_EQ(loaded["index"], index) << loaded.dump();
    const Json opened = call(engine, "plugin.ui.open", Json{{"index", index}, {"title", title}}.dump());
    ASSERT_TRUE(opened.contains("width")) << opened.dump();
    const VELMOR::TEST::EditorLook look = VELMOR::TEST::waitUntilEditorDrawn(title);
    EXPECT_TRUE(look.drawn()) << look.describe();
    // The reply comes once the editor is closed on the plug-in UI thread.
    const std::string removed = engine.request(
        R"({"type":"request","id":"rm","cmd":"plugin.remove","payload":{"index":)" + std::to_string(index) + "}}");
    ASSERT_NE(removed.find(R"("ok":true)"), std::string::npos) << "the remove did not come back: " << removed;
    EXPECT_TRUE(titlesBecome({}));
    ++index;
  }
  EXPECT_EQ(call(engine, "plugin.diagnostics"), Json::parse(R"({"plugins":[]})"));
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
  const std::string errors = engine.stdErr();
  EXPECT_EQ(errors.find("cannot register existing type"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

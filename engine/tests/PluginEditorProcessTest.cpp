// Editor windows of a plug-in hosted by the real engine process, on a real X
// server (the test runs under xvfb-run): open, reuse, focus, close, and a remove
// that takes the window with it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BundleJournal.h"
#include "EditorLook.h"
#include "EngineProcess.h"
#include "ReplyLines.h"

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

}  // namespace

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

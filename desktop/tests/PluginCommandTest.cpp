// The commands on hosted plug-ins against the fake engine: which slot each
// lookup picks from the engine's diagnostics, the request that uses it, and
// what the page gets back.
#include "CommandFixture.h"
#include "PluginScript.h"

using namespace VELMOR::TEST;

namespace {

const char* kEcho = "";  // the follow-up request is answered by the fake's echo

}  // namespace

TEST_F(CommandTest, PluginLookupsPickTheirSlotAndSendItsIndex) {
  struct Case {
    const char* what;
    std::string diagnostics;  // the engine's answer to plugin.diagnostics, as a script step
    const char* command;
    const char* args;
    const char* request;      // the request sent with the index; "" when none follows
    const char* followReply;  // payload of the engine's answer to it; "" for the fake's echo
    const char* data;         // the success data, or "" for an error
    const char* error;        // "<code> <technical message>" for an error
  };
  const std::string one = R"({"index":4,"channelId":1,"path":"/P/Ab.vst3","enabled":true})";
  const std::string twoClasses =
      diagnostics(R"({"index":3,"channelId":2,"path":"/p/again.vst3","classId":"84E8DE5F92554F5396FAE4133C935A18"},)"
                  R"({"index":6,"channelId":2,"path":"/p/again.vst3","classId":"41347FD6FED64094AFBB12B7DBA1D441"})");
  const Case cases[] = {
      {"ASCII case is folded", diagnostics(one) + liveChannels("1"), "set_instrument_plugin_enabled",
       R"({"path":"/p/aB.vst3","enabled":true})", R"(control plugin.enable {"index":4})", kEcho, "{}", ""},
      {"blanks around the path", diagnostics(one) + liveChannels("1"), "set_instrument_plugin_enabled",
       "{\"path\":\" /P/Ab.vst3\\t\",\"enabled\":false}", R"(control plugin.disable {"index":4})", kEcho, "{}", ""},
      {"non-ASCII case is not", diagnostics("{\"index\":2,\"channelId\":1,\"path\":\"/p/\xc3\xa9.vst3\"}"),
       "focus_instrument_plugin_ui", "{\"path\":\"/p/\\u00c9.vst3\"}", "", "", "",
       "VST_404 plugin is not loaded: /p/\xc3\x89.vst3"},
      {"the same non-ASCII bytes are found",
       diagnostics("{\"index\":2,\"channelId\":1,\"path\":\"/p/\xc3\xa9.vst3\"}") + liveChannels("1"),
       "focus_instrument_plugin_ui", "{\"path\":\"/p/\\u00e9.vst3\"}", R"(control plugin.ui.focus {"index":2})", "{}",
       "{}", ""},
      {"the first of two on live-input channels",
       diagnostics(R"({"index":2,"channelId":7,"path":"/p/a.vst3"},{"index":5,"channelId":1,"path":"/p/a.vst3"})") +
           liveChannels("1,7"),
       "focus_instrument_plugin_ui", R"({"path":"/p/a.vst3"})", R"(control plugin.ui.focus {"index":2})", "{}", "{}",
       ""},
      {"a tab track's copy is passed over",
       diagnostics(R"({"index":2,"channelId":900,"path":"/p/a.vst3"},{"index":5,"channelId":1,"path":"/p/a.vst3"})") +
           liveChannels("1"),
       "remove_instrument_plugin", R"({"path":"/p/a.vst3"})", R"(control plugin.remove {"index":5})", kEcho, "{}", ""},
      {"only a tab track's copy: nothing to remove",
       diagnostics(R"({"index":2,"channelId":900,"path":"/p/a.vst3"})") + liveChannels("1"), "remove_instrument_plugin",
       R"({"path":"/p/a.vst3"})", "", "", "{}", ""},
      {"unusable indexes are passed over",
       diagnostics(R"({"index":-1,"path":"/p/a.vst3"},{"index":1.5,"path":"/p/a.vst3"},)"
                   R"({"index":4294967296,"path":"/p/a.vst3"},{"path":"/p/a.vst3"},{"index":"3","path":"/p/a.vst3"},)"
                   R"({"index":1,"path":7},{"index":7,"channelId":1,"path":"/p/a.vst3"})") +
           liveChannels("1"),
       "remove_instrument_plugin", R"({"path":"/p/a.vst3"})", R"(control plugin.remove {"index":7})", kEcho, "{}", ""},
      {"no plugins member", answerOk("{}"), "set_instrument_plugin_enabled", R"({"path":"/p/a.vst3","enabled":true})",
       "", "", "", "VST_404 plugin is not loaded: /p/a.vst3"},
      {"plugins not a list", answerOk(R"({"plugins":{"index":0,"path":"/p/a.vst3"}})"), "focus_instrument_plugin_ui",
       R"({"path":"/p/a.vst3"})", "", "", "", "VST_404 plugin is not loaded: /p/a.vst3"},
      {"removing an absent one succeeds", diagnostics(""), "remove_instrument_plugin", R"({"path":"/p/a.vst3"})", "",
       "", "{}", ""},
      {"a NOT_FOUND diagnostics failure counts as absent", answerError("NOT_FOUND", "NOT_FOUND", "gone"),
       "remove_instrument_plugin", R"({"path":"/p/a.vst3"})", "", "", "{}", ""},
      {"any other diagnostics failure is the answer", answerError("BUSY", "ALREADY_EXISTS", "Busy now"),
       "remove_instrument_plugin", R"({"path":"/p/a.vst3"})", "", "", "", "BUSY Busy now"},
      {"channel lookups keep to their channel",
       diagnostics(R"({"index":1,"channelId":3,"path":"/p/a.vst3"},{"index":6,"channelId":2,"path":"/p/a.vst3"})"),
       "remove_channel_plugin", R"({"channelId":2,"path":"/p/A.vst3"})", R"(control plugin.remove {"index":6})", kEcho,
       "{}", ""},
      {"a channel id beyond 32 bits never matches",
       diagnostics(R"({"index":1,"channelId":4294967298,"path":"/p/a.vst3"})"), "set_channel_plugin_enabled",
       R"({"channelId":2,"path":"/p/a.vst3","enabled":false})", "", "", "",
       "VST_404 plugin is not loaded on channel 2: /p/a.vst3"},
      {"loaded only on another channel", diagnostics(R"({"index":1,"channelId":3,"path":"/p/a.vst3"})"),
       "set_channel_plugin_enabled", R"({"channelId":2,"path":"/p/a.vst3","enabled":true})", "", "", "",
       "VST_404 plugin is not loaded on channel 2: /p/a.vst3"},
      {"removing from a channel that lacks it succeeds", diagnostics(R"({"index":1,"channelId":3,"path":"/p/a.vst3"})"),
       "remove_channel_plugin", R"({"channelId":2,"path":"/p/a.vst3"})", "", "", "{}", ""},
      {"channel switch off", diagnostics(R"({"index":9,"channelId":2,"path":"/p/a.vst3"})"),
       "set_channel_plugin_enabled", R"({"channelId":2,"path":"/p/a.vst3","enabled":false})",
       R"(control plugin.disable {"index":9})", kEcho, "{}", ""},
      {"editor placement clamps and leaves out", diagnostics(R"({"index":1,"channelId":2,"path":"/p/a.vst3"})"),
       "open_channel_plugin_ui", R"({"channelId":2,"path":"/p/a.vst3","x":-20,"y":5,"name":" \t "})",
       R"(control plugin.ui.open {"index":1,"x":0,"y":5})", R"({"height":480})", R"({"height":480,"width":0})", ""},
      {"editor size and title", diagnostics(R"({"index":1,"channelId":2,"path":"/p/a.vst3"})"),
       "open_channel_plugin_ui",
       R"({"channelId":2,"path":"/p/a.vst3","name":" Synth ","panelWidth":800,"panelHeight":-3,"x":null})",
       R"(control plugin.ui.open {"index":1,"panel_height":0,"panel_width":800,"title":"Synth"})",
       R"({"width":960,"height":-5,"extra":1})", R"({"height":0,"width":960})", ""},
      {"an editor size that is no plain integer", diagnostics(R"({"index":1,"channelId":2,"path":"/p/a.vst3"})"),
       "open_channel_plugin_ui", R"({"channelId":2,"path":"/p/a.vst3"})", R"(control plugin.ui.open {"index":1})",
       R"({"width":960.5,"height":"640"})", R"({"height":0,"width":0})", ""},
      {"a channel plug-in's state", diagnostics(R"({"index":3,"channelId":2,"path":"/p/a.vst3"})"),
       "get_channel_plugin_state", R"({"channelId":2,"path":"/p/a.vst3"})", R"(control plugin.state.get {"index":3})",
       R"({"index":3,"componentState":"AAEC","controllerState":""})",
       R"({"componentState":"AAEC","controllerState":""})", ""},
      {"the state of one not on the channel", diagnostics(R"({"index":3,"channelId":5,"path":"/p/a.vst3"})"),
       "get_channel_plugin_state", R"({"channelId":2,"path":"/p/a.vst3"})", "", "", "",
       "VST_404 plugin is not loaded on channel 2: /p/a.vst3"},
      // Two classes of one module on one channel: the class the page names picks the slot, in either
      // letter case and in the older byte order caches kept; a path alone takes the first.
      {"the named class of two", twoClasses, "remove_channel_plugin",
       R"({"channelId":2,"path":"/p/again.vst3","classId":"41347fd6fed64094afbb12b7dba1d441"})",
       R"(control plugin.remove {"index":6})", kEcho, "{}", ""},
      {"the other named class", twoClasses, "set_channel_plugin_enabled",
       R"({"channelId":2,"path":"/p/again.vst3","classId":"84E8DE5F92554F5396FAE4133C935A18","enabled":false})",
       R"(control plugin.disable {"index":3})", kEcho, "{}", ""},
      {"a class in the older byte order", twoClasses, "get_channel_plugin_state",
       R"({"channelId":2,"path":"/p/again.vst3","classId":"D67F3441D6FE9440AFBB12B7DBA1D441"})",
       R"(control plugin.state.get {"index":6})", R"({"componentState":"AAEC","controllerState":""})",
       R"({"componentState":"AAEC","controllerState":""})", ""},
      {"a path alone takes the first class", twoClasses, "open_channel_plugin_ui",
       R"({"channelId":2,"path":"/p/again.vst3"})", R"(control plugin.ui.open {"index":3})", "{}",
       R"({"height":0,"width":0})", ""},
      {"a class not hosted", twoClasses, "open_channel_plugin_ui",
       R"({"channelId":2,"path":"/p/again.vst3","classId":"6EE65CD1B83A4AF480AA7929AEA6B8A0"})", "", "", "",
       "VST_404 plugin is not loaded on channel 2: /p/again.vst3 (class 6EE65CD1B83A4AF480AA7929AEA6B8A0)"},
      {"a live-input class", twoClasses + liveChannels("2"), "remove_instrument_plugin",
       R"({"path":"/p/again.vst3","classId":"41347FD6FED64094AFBB12B7DBA1D441"})",
       R"(control plugin.remove {"index":6})", kEcho, "{}", ""},
      {"opening an absent one fails", diagnostics(""), "open_channel_plugin_ui",
       R"({"channelId":2,"path":"/p/a.vst3"})", "", "", "", "VST_404 plugin is not loaded on channel 2: /p/a.vst3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = c.diagnostics;
    if (*c.request != '\0' && *c.followReply != '\0') script += answerOk(c.followReply);
    restart(script);
    std::size_t before = 0;
    for (auto& line : requestLines(tree_)) before += line != "control channel.list {}";
    const Answer a = call(c.command, json::parse(c.args));
    ASSERT_TRUE(a.ok) << a.value;
    std::vector<std::string> lines;
    for (auto& line : requestLines(tree_)) {
      if (line != "control channel.list {}") lines.push_back(line);  // asked whenever the path is hosted
    }
    ASSERT_GE(lines.size(), before + 1);
    EXPECT_EQ(lines[before], "control plugin.diagnostics {}");
    if (*c.request != '\0') {
      ASSERT_EQ(lines.size(), before + 2);
      EXPECT_EQ(lines[before + 1], c.request);
    } else {
      EXPECT_EQ(lines.size(), before + 1);
    }
    if (*c.data != '\0') {
      ASSERT_EQ(a.value["status"], "ok") << a.value;
      EXPECT_EQ(a.value["data"].dump(), json::parse(c.data).dump());
    } else {
      ASSERT_EQ(a.value["status"], "error");
      const json& e = a.value["error"];
      EXPECT_EQ(e["code"].get<std::string>() + " " + e["technical_message"].get<std::string>(), c.error);
    }
  }
}

TEST_F(CommandTest, PluginNotLoadedNamesThePathAndTheChannel) {
  restart(diagnostics("") + diagnostics(""));
  const json instrument = call("focus_instrument_plugin_ui", {{"path", " /p/a.vst3 "}}).value["error"];
  EXPECT_EQ(instrument["type"], "NOT_FOUND");
  EXPECT_EQ(instrument["i18n_key"], "error.vst.plugin_not_loaded");
  EXPECT_EQ(instrument["i18n_params"], json({{"path", "/p/a.vst3"}}));
  const json channel =
      call("set_channel_plugin_enabled", {{"channelId", 4}, {"path", "/p/a.vst3"}, {"enabled", true}}).value["error"];
  EXPECT_EQ(channel["i18n_params"].dump(), R"({"channelId":4,"path":"/p/a.vst3"})");
  EXPECT_EQ(channel["severity"], "error");
}

TEST_F(CommandTest, PluginCommandsWithoutALookupSendTheirOneRequest) {
  restart(answerOk(R"({"closed":2})"));
  EXPECT_EQ(call("close_instrument_plugin_ui").value, json({{"data", json::object()}, {"status", "ok"}}));
  EXPECT_EQ(requestLines(tree_), (std::vector<std::string>{"control plugin.ui.close {}"}));
}

TEST_F(CommandTest, BlankPluginPathsAreRefusedBeforeTheEngine) {
  for (const char* command :
       {"remove_instrument_plugin", "focus_instrument_plugin_ui", "remove_channel_plugin", "set_channel_plugin_enabled",
        "open_channel_plugin_ui", "set_instrument_plugin_enabled"}) {
    const Answer a = call(command, {{"path", "\u2028 \u00a0"}, {"channelId", 1}, {"enabled", true}});
    ASSERT_TRUE(a.ok) << command;
    EXPECT_EQ(a.value["error"]["technical_message"], "plugin path is required") << command;
    EXPECT_EQ(a.value["error"]["i18n_key"], "error.validation.plugin_path_required") << command;
  }
  EXPECT_TRUE(tree_.received().empty());
}

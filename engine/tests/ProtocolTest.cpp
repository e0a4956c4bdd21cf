#include <gtest/gtest.h>

#include "ipc/CommandRouter.h"
#include "ipc/Protocol.h"

using namespace IPC;

TEST(ParseRequestLine, ReadsTopLevelKeysOnly) {
  struct Case {
    const char* line;
    bool ok;
    const char* id;
    const char* cmd;
    const char* payload;
    const char* error;
  };
  const Case cases[] = {
      {R"({"class":"control","cmd":"x","id":"1","payload":{"a":1},"type":"request"})", true, "1", "x", R"({"a":1})",
       ""},
      // Keys inside the payload never stand in for the request's own keys.
      {R"({"payload":{"id":"a"},"id":"b","cmd":"x","type":"request"})", true, "b", "x", R"({"id":"a"})", ""},
      {R"({"cmd":"id","id":"1","type":"request"})", true, "1", "id", "{}", ""},
      {R"({"cmd":"x","id":"7","payload":{"type":"event","id":"9"},"type":"request"})", true, "7", "x",
       R"({"type":"event","id":"9"})", ""},
      {R"({"cmd":"x","id":"1","payload":[1,2],"type":"request"})", true, "1", "x", "[1,2]", ""},
      {R"({"cmd":"x","id":"1","payload": 42 ,"type":"request"})", true, "1", "x", "42", ""},
      {R"({"type":"request","id":"1","cmd":"x")", true, "1", "x", "{}", ""},  // no closing brace
      {R"({"type":"request","id":"a\nb","cmd":"x"})", true, "a\nb", "x", "{}", ""},
      {"   ", false, "", "", "", "Field 'type' is missing or invalid"},
      {R"({"type":"response","id":"5","cmd":"x"})", false, "5", "", "",
       "Only request messages can be parsed by parseRequestLine"},
      {R"({"type":"request","cmd":"x"})", false, "", "", "", "Field 'id' is missing or invalid"},
      {R"({"type":"request","id":"\u0041","cmd":"x"})", false, "", "", "", "Field 'id' is missing or invalid"},
      {R"({"type":"request","id":"4"})", false, "4", "", "", "Field 'cmd' is missing or invalid"},
      {R"({"type":"request","id":"4","cmd":"x","class":"Control"})", false, "4", "x", "",
       "Field 'class' has unsupported value"},
      {R"({"type":"request","id":"4","cmd":"x","class":1})", false, "4", "x", "", "Field 'class' is invalid"},
      {R"({"type":"request","id":"4","cmd":"x","payload":{"a":1})", true, "4", "x", R"({"a":1})", ""},
      // The first member of a name counts.
      {R"({"type":"request","id":"1","cmd":"a","cmd":"b","id":"2"})", true, "1", "a", "{}", ""},
      // A broken member hides the keys after it, not those before it.
      {R"({"type":"request","id":"1","cmd":"x","bad" 1,"payload":{"a":1}})", true, "1", "x", "{}", ""},
      {R"({"payload":{"a":1},"type":"request","id":"1","cmd":"x" "class":"rt"})", true, "1", "x", R"({"a":1})", ""},
      // A value its own key cannot read is still stepped over on the way to the others.
      {R"({"id":"\q","type":"request","cmd":"x"})", false, "", "", "", "Field 'id' is missing or invalid"},
      {R"({"cmd":"a\qb","type":"request","id":"3"})", false, "3", "", "", "Field 'cmd' is missing or invalid"},
  };
  for (const auto& c : cases) {
    CommandRequest r;
    std::string error;
    const bool ok = parseRequestLine(c.line, r, error);
    EXPECT_EQ(ok, c.ok) << c.line;
    EXPECT_EQ(r.id, c.id) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    if (c.ok) {
      EXPECT_EQ(r.cmd, c.cmd) << c.line;
      EXPECT_EQ(r.payload, c.payload) << c.line;
    }
  }
}

TEST(ParseRequestLine, ClassDefaultsToControl) {
  const std::pair<const char*, CommandClass> cases[] = {
      {R"({"type":"request","id":"1","cmd":"x"})", CommandClass::control},
      {R"({"type":"request","id":"1","cmd":"x","class":"heavy"})", CommandClass::heavy},
      {R"({"type":"request","id":"1","cmd":"x","class":"rt"})", CommandClass::rt},
  };
  for (const auto& [line, cls] : cases) {
    CommandRequest r;
    std::string error;
    ASSERT_TRUE(parseRequestLine(line, r, error)) << line;
    EXPECT_EQ(r.commandClass, cls) << line;
  }
}

TEST(SerializeResponse, OkAndErrorShapes) {
  ResponseMessage ok;
  ok.id = "e\"1";
  EXPECT_EQ(serializeResponse(ok), R"({"type":"response","id":"e\"1","ok":true,"payload":{}})");

  ResponseMessage busy;
  busy.id = "engine-3";
  busy.result = makeErrorResult("BUSY", "Transport command queue is full", "{}");
  EXPECT_EQ(serializeResponse(busy),
            R"({"type":"response","id":"engine-3","ok":false,"error":{"code":"BUSY","type":"ALREADY_EXISTS",)"
            R"("i18n_key":"error.conflict.busy","i18n_params":{},"message":"Transport command queue is full",)"
            R"("technical_message":"Transport command queue is full","severity":"error","details":{}}})");

  EventMessage ev{MessageType::event, "scan.progress", R"({"n":1})"};
  EXPECT_EQ(serializeEvent(ev), R"({"type":"event","event":"scan.progress","payload":{"n":1}})");
}

TEST(CommandResults, CodeTable) {
  struct Row {
    const char* code;
    const char* type;
    const char* key;
  };
  const Row rows[] = {
      {"INVALID_ARGUMENT", "VALIDATION", "error.validation.invalid_request"},
      {"INVALID_REQUEST", "VALIDATION", "error.validation.invalid_request"},
      {"NOT_FOUND", "NOT_FOUND", "error.not_found"},
      {"BUSY", "ALREADY_EXISTS", "error.conflict.busy"},
      {"PERMISSION_DENIED", "PERMISSION", "error.permission.denied"},
      {"VST_SCAN", "VST_SCAN", "error.vst.scan.failed"},
      {"VST_LOAD", "VST_LOAD", "error.vst.load.failed"},
      {"VST_PROCESS", "VST_PROCESS", "error.vst.process.failed"},
      {"NETWORK", "NETWORK", "error.network.request_failed"},
      {"INTERNAL", "INTERNAL", "error.internal.generic"},
      {"CONFLICT", "INTERNAL", "error.internal.generic"},
      {"busy", "INTERNAL", "error.internal.generic"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(errorTypeForCode(r.code), r.type) << r.code;
    EXPECT_EQ(errorI18nKeyForCode(r.code), r.key) << r.code;
  }
  const CommandResult withDetails = makeErrorResult("INVALID_ARGUMENT", "m", R"({"reason":"stream busy"})");
  EXPECT_EQ(withDetails.error.i18nParams, R"({"reason":"stream busy"})");
  EXPECT_EQ(withDetails.error.details, R"({"reason":"stream busy"})");
  EXPECT_EQ(withDetails.error.technicalMessage, "m");
}

TEST(CommandRouter, RegistrationAndDispatch) {
  CommandRouter router;
  EXPECT_FALSE(
      router.registerCommand("", CommandClass::control, [](const CommandRequest&) { return makeOkResult("{}"); }));
  EXPECT_FALSE(router.registerCommand("x", CommandClass::control, CommandHandler{}));
  EXPECT_TRUE(
      router.registerCommand("x", CommandClass::control, [](const CommandRequest&) { return makeOkResult("1"); }));
  EXPECT_TRUE(
      router.registerCommand("x", CommandClass::heavy, [](const CommandRequest&) { return makeOkResult("2"); }));
  EXPECT_EQ(router.size(), 1u);
  router.registerCommand("std", CommandClass::control,
                         [](const CommandRequest&) -> CommandResult { throw std::runtime_error("boom"); });
  router.registerCommand("odd", CommandClass::control, [](const CommandRequest&) -> CommandResult { throw 5; });

  CommandRequest r;
  r.id = "i";
  r.cmd = "x";
  r.commandClass = CommandClass::heavy;
  EXPECT_EQ(router.dispatch(r).result.payload, "2");
  r.commandClass = CommandClass::control;
  EXPECT_EQ(router.dispatch(r).result.error.message, "Command class mismatch for command: x");
  r.cmd = "std";
  EXPECT_EQ(router.dispatch(r).result.error.message, "boom");
  r.cmd = "odd";
  EXPECT_EQ(router.dispatch(r).result.error.message, "Unhandled exception in command handler");
  r.cmd = "nope";
  EXPECT_EQ(router.dispatch(r).result.error.code, "NOT_FOUND");
  r.type = MessageType::event;
  EXPECT_EQ(router.dispatch(r).result.error.message, "Message type must be 'request'");
  EXPECT_EQ(router.dispatch(r).id, "i");
}

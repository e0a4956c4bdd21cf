// What one oversize request may cost: request lines are read up to a limit and the rest
// of a longer one is dropped as it comes; long strings in log records are cut.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "ipc/CommandRouter.h"
#include "ipc/CommandServer.h"
#include "ipc/Log.h"
#include "TempDir.h"

using namespace IPC;
using Json = nlohmann::json;

TEST(ReadLimitedLine, LinesLineEndsAndLinesOverTheLimit) {
  struct Expected {
    LineRead::Status status;
    std::uint64_t length;
    std::string line;
  };
  struct Case {
    std::string name;
    std::string input;
    std::size_t limit;
    std::vector<Expected> lines;
  };
  // Pieces of 64 KiB are taken at a time: lines around that size end at, just before and
  // just after a piece's end.
  const std::string piece(65535, 'a');
  const Case cases[] = {
      {"line ends",
       "a\nbc\r\n\nx\ry\n\r\nlast",
       10,
       {{LineRead::line, 1, "a"},
        {LineRead::line, 2, "bc"},
        {LineRead::line, 0, ""},
        {LineRead::line, 3, "x\ry"},
        {LineRead::line, 0, ""},
        {LineRead::line, 4, "last"}}},
      {"nothing", "", 10, {}},
      {"a zero byte is a byte", std::string("ab\0cd\n", 6), 10, {{LineRead::line, 5, std::string("ab\0cd", 5)}}},
      {"at the limit, also with a carriage return",
       "0123456789\n0123456789\r\n",
       10,
       {{LineRead::line, 10, "0123456789"}, {LineRead::line, 10, "0123456789"}}},
      {"one over the limit, then the next line",
       "0123456789A\nnext\n",
       10,
       {{LineRead::tooLong, 11, "0123456789"}, {LineRead::line, 4, "next"}}},
      {"one over the limit with a carriage return", "0123456789A\r\n", 10, {{LineRead::tooLong, 11, "0123456789"}}},
      {"around a piece's end",
       piece + "\n" + piece + "b\n" + piece + "bc\r\n" + piece + "bcd",
       65537,
       {{LineRead::line, 65535, piece},
        {LineRead::line, 65536, piece + "b"},
        {LineRead::line, 65537, piece + "bc"},
        {LineRead::tooLong, 65538, piece + "bc"}}},
      {"far over the limit",
       std::string(1000000, 'z') + "\r\nok",
       1000,
       {{LineRead::tooLong, 1000000, std::string(1000, 'z')}, {LineRead::line, 2, "ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::string line = "left over";
    for (const Expected& e : c.lines) {
      const LineRead read = readLimitedLine(in, line, c.limit);
      EXPECT_EQ(read.status, e.status);
      EXPECT_EQ(read.length, e.length);
      EXPECT_EQ(line, e.line);
    }
    EXPECT_EQ(readLimitedLine(in, line, c.limit).status, LineRead::ended);
    EXPECT_EQ(readLimitedLine(in, line, c.limit).status, LineRead::ended);
  }
}

TEST(CommandServer, ALineOverTheLimitIsRefusedAndTheNextOneServed) {
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  CommandRouter router;
  router.registerCommand("echo", CommandClass::control,
                         [](const CommandRequest& request) { return makeOkResult(request.payload); });

  const std::string tooLong =
      R"({"type":"request","id":"big","cmd":"echo","payload":")" + std::string(kMaxRequestLineBytes, 'x') + R"("})";
  // Just within the limit: served, and logged with its long string cut.
  const std::string large = R"({"type":"request","id":"large","cmd":"echo","payload":")" +
                            std::string(kMaxRequestLineBytes - 200, 'y') + R"("})";
  std::istringstream in(tooLong + "\n" + R"({"type":"request","id":"next","cmd":"echo","payload":{"a":1}})" + "\n" +
                        large + "\n" + "garbage" + std::string(kMaxRequestLineBytes, 'z') + "\n");
  std::ostringstream out;
  CommandServer server(router, in, out);
  server.run();

  std::istringstream replies(out.str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(replies, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  const Json refused = Json::parse(lines[0]);
  EXPECT_EQ(refused["id"], "big");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"]["code"], "INVALID_REQUEST");
  EXPECT_EQ(refused["error"]["message"], "Request line is " + std::to_string(tooLong.size()) +
                                             " bytes long, over the limit of 16777216 bytes (16 MiB); it was skipped");
  EXPECT_EQ(refused["error"]["details"],
            Json::parse(R"({"lengthBytes":)" + std::to_string(tooLong.size()) + R"(,"limitBytes":16777216})"));
  EXPECT_LT(lines[0].size(), 1024u);
  EXPECT_EQ(lines[1], R"({"type":"response","id":"next","ok":true,"payload":{"a":1}})");
  EXPECT_EQ(Json::parse(lines[2])["payload"].get<std::string>().size(), kMaxRequestLineBytes - 200);
  // No id to be read in it: answered all the same.
  EXPECT_EQ(Json::parse(lines[3])["id"], "");
  EXPECT_EQ(Json::parse(lines[3])["error"]["code"], "INVALID_REQUEST");

  // The records name the long lines; none holds their bytes.
  writePendingLogLines();
  const std::string log = VELMOR::TEST::readFile(logs.path() + "/engine.jsonl");
  EXPECT_LT(log.size(), 64u * 1024);
  std::istringstream records(log);
  int tooLongRecords = 0;
  bool largeCut = false;
  for (std::string line; std::getline(records, line);) {
    const Json record = Json::parse(line);
    if (record["event"] == "request.line_too_long") ++tooLongRecords;
    if (record["event"] == "command.received" && record["payload"].is_string()) {
      largeCut = record["payload"] == std::string(kLogValueLimit, 'y') + "...[cut, " +
                                          std::to_string(kMaxRequestLineBytes - 200) + " bytes in all]";
    }
  }
  EXPECT_EQ(tooLongRecords, 2);
  EXPECT_TRUE(largeCut);
}

TEST(CutLongLogValues, LongStringsKeepTheirHeadAndLength) {
  const std::string longA(100000, 'a');
  std::string accents;
  for (int i = 0; i < 40000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  std::string escapes;
  for (int i = 0; i < 40000; ++i) escapes += "\\u0001\\n";
  std::string manySmall = "[";
  for (int i = 0; i < 20000; ++i) manySmall += std::string(i == 0 ? "" : ",") + "\"abc\"";
  manySmall += "]";
  const std::string notJson(70000, '{');

  struct Case {
    std::string name;
    std::string payload;
    std::string expected;  // empty: only checked below
  };
  const std::string small = R"({"spec":")" + std::string(5000, 'b') + R"(","n":1})";
  const Case cases[] = {
      {"a small record is left alone, long strings and all", small, small},
      {"a long string among others", R"({"instrument":")" + longA + R"(","channelId":2,"k":"v"})",
       R"({"instrument":")" + std::string(kLogValueLimit, 'a') +
           R"(...[cut, 100000 bytes in all]","channelId":2,"k":"v"})"},
      {"a long key", R"({")" + longA + R"(":1})",
       R"({")" + std::string(kLogValueLimit, 'a') + R"(...[cut, 100000 bytes in all]":1})"},
      {"cut between characters", R"({"s":")" + accents + R"("})", ""},
      {"cut between escapes", R"({"s":")" + escapes + R"("})", ""},
      {"many small strings", manySmall, ""},
      {"no JSON", notJson, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = cutLongLogValues(c.payload);
    ASSERT_TRUE(Json::accept(cut)) << cut.substr(0, 200);
    EXPECT_LE(cut.size(), kLogPayloadLimit);
    if (!c.expected.empty()) {
      EXPECT_EQ(cut, c.expected);
      continue;
    }
    const Json value = Json::parse(cut);
    const std::string note =
        "...[cut, " + std::to_string(c.payload.size() - (value.contains("s") ? 8 : 0)) + " bytes in all]";
    const std::string text = value.contains("s") ? value["s"].get<std::string>() : value["cut"].get<std::string>();
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
    EXPECT_GT(text.size(), 1000u);
  }
  // Through the writer: the record is whole JSON and small.
  VELMOR::TEST::TempDir logs;
  ::setenv("VELMOR_LOG_DIR", logs.path().c_str(), 1);
  writeLogLine(LogChannel::scanner, "info", "big", "", R"({"s":")" + longA + R"("})");
  const std::string line = VELMOR::TEST::readFile(logs.path() + "/scanner.jsonl");
  EXPECT_LT(line.size(), 5000u);
  EXPECT_EQ(Json::parse(line)["payload"]["s"], std::string(kLogValueLimit, 'a') + "...[cut, 100000 bytes in all]");
}

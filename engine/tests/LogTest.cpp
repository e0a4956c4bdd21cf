#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "EngineProcess.h"
#include "ipc/Log.h"
#include "TempDir.h"
#include "os/ChildProcess.h"

using namespace IPC;

TEST(LogTimestamp, FormatsMillisecondsAndOffset) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  const std::pair<long, const char*> cases[] = {
      {7200, "2026-12-15T09:05:03.007+02:00"},   {-18000, "2026-12-15T09:05:03.007-05:00"},
      {19800, "2026-12-15T09:05:03.007+05:30"},  {0, "2026-12-15T09:05:03.007+00:00"},
      {-12600, "2026-12-15T09:05:03.007-03:30"},
  };
  for (const auto& [offset, expected] : cases) EXPECT_EQ(formatLogTimestamp(t, 7, offset), expected);
}

// The offset is fixed once per process, so each zone gets a process of its own.
TEST(LogTimestamp, RealEngineUnderTwoTimeZones) {
  const std::pair<const char*, const char*> zones[] = {{"VLM-02:00", "+02:00"}, {"VLM+05:30", "-05:30"}};
  const std::regex shape(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2}$)");
  for (const auto& [tz, suffix] : zones) {
    VELMOR::TEST::EngineProcess engine({"--json"}, {{"TZ", std::string(tz)}});
    engine.closeInput();
    ASSERT_EQ(engine.wait(), 0);
    std::istringstream in(engine.engineLog());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      const auto record = nlohmann::json::parse(line);
      const std::string ts = record["ts"];
      EXPECT_TRUE(std::regex_match(ts, shape)) << ts;
      EXPECT_EQ(ts.substr(ts.size() - 6), suffix) << tz;
      ++n;
    }
    EXPECT_GT(n, 0);
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::getenv("VELMOR_LOG_DIR") ? std::getenv("VELMOR_LOG_DIR") : "";
    // A folder chain that does not exist yet: the writer creates it.
    ::setenv("VELMOR_LOG_DIR", (dir_.path() + "/a/b").c_str(), 1);
  }
  void TearDown() override { ::setenv("VELMOR_LOG_DIR", old_.c_str(), 1); }
  VELMOR::TEST::TempDir dir_;
  std::string old_;
};

TEST_F(LogFileTest, RecordShapeEscapingAndThreads) {
  // The scanner channel is not opened by anything else in this process, so its
  // file lands in this test's folder.
  writeLogLine(LogChannel::scanner, "info", "ev\"ent\x01", "", "");
  writeLogLine(LogChannel::scanner, "warn", "scan.log", "cmd\n", R"({"k":[1,2]})");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        writeLogLine(LogChannel::scanner, "info", "t", "c", "{\"i\":" + std::to_string(i) + "}");
      (void)t;
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(VELMOR::TEST::readFile(dir_.path() + "/a/b/scanner.jsonl"));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u + 8 * 500);
  for (const auto& l : lines) ASSERT_TRUE(nlohmann::json::accept(l)) << l;

  const auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["event"], "ev\"ent\x01");
  EXPECT_FALSE(first.contains("command"));
  EXPECT_EQ(first["payload"], nlohmann::json::object());
  EXPECT_EQ(first["thread"], currentThreadId());
  EXPECT_NE(lines[0].find(R"("event":"ev\"ent\u0001")"), std::string::npos);
  EXPECT_EQ(lines[0].find("\"level\":\"info\",\"event\""), lines[0].find("\"level\""));

  const auto second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(second["command"], "cmd\n");
  EXPECT_EQ(second["payload"]["k"][1], 2);
  // Keys in their fixed order.
  EXPECT_LT(lines[1].find("\"ts\""), lines[1].find("\"thread\""));
  EXPECT_LT(lines[1].find("\"level\""), lines[1].find("\"event\""));
  EXPECT_LT(lines[1].find("\"command\""), lines[1].find("\"payload\""));
}

TEST(LogFilePath, FallsBackToAPrivateTemporaryFolder) {
  const char* old = std::getenv("VELMOR_LOG_DIR");
  const std::string saved = old ? old : "";
  ::setenv("VELMOR_LOG_DIR", "", 1);
  const std::string path = logFilePath(LogChannel::engine);
  ::setenv("VELMOR_LOG_DIR", "/x/y", 1);
  EXPECT_EQ(logFilePath(LogChannel::scanner), "/x/y/scanner.jsonl");
  ::setenv("VELMOR_LOG_DIR", saved.c_str(), 1);
  EXPECT_TRUE(std::regex_match(path, std::regex(R"(.*/velmor/logs/engine\.jsonl$)"))) << path;
  EXPECT_EQ(path.rfind("/tmp/velmor/", 0), std::string::npos) << "must not be a folder shared between users";
}

// The log names the user's files and devices: the engine keeps it private, in
// a private folder, whatever the umask it was started with, and tightens a log
// an older build left readable to others without losing what it holds.
TEST(LogFileMode, EngineLogIsPrivate) {
  struct Case {
    const char* name;
    const char* folder;  // under a fresh private folder
    const char* oldLog;  // text of an engine.jsonl already there with mode 0644, or null
  };
  const Case cases[] = {
      {"a folder chain the engine creates", "a/b", nullptr},
      {"an old log readable to others", "", "{\"old\":1}\n"},
  };
  const mode_t savedMask = ::umask(0);
  for (const auto& c : cases) {
    VELMOR::TEST::TempDir dir;
    const std::string folder = c.folder[0] != '\0' ? dir.file(c.folder) : dir.path();
    const std::string log = folder + "/engine.jsonl";
    if (c.oldLog != nullptr) {
      std::ofstream(log) << c.oldLog;
      ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    }
    VELMOR::OS::ChildProcess engine;
    VELMOR::OS::ChildProcess::Options options;
    options.argv = {VELMOR::TEST::enginePath(), "--json"};
    options.env = {{"VELMOR_LOG_DIR", folder}};
    ASSERT_TRUE(engine.start(options)) << c.name;
    engine.closeStdin();
    ASSERT_EQ(engine.wait(std::chrono::seconds(60)), 0) << c.name;

    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    for (std::string at = folder; at.size() > dir.path().size(); at = at.substr(0, at.find_last_of('/'))) {
      ASSERT_EQ(::stat(at.c_str(), &st), 0) << at;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name << ": " << at;
    }
    const std::string text = VELMOR::TEST::readFile(log);
    if (c.oldLog != nullptr) {
      EXPECT_EQ(text.rfind(c.oldLog, 0), 0u) << c.name;
    }
    EXPECT_NE(text.find("\"event\":\"engine.initialize.start\""), std::string::npos) << c.name;
  }
  ::umask(savedMask);
}

// With the writer thread on, records wait in memory for a moment: whatever path they take to the
// file (the writer's rounds, a caller's writePendingLogLines, a record too large to wait, the
// writer's end), every record ends up there once, whole, and in each thread's logging order;
// records after the writer ended are written one by one again.
TEST_F(LogFileTest, CollectedRecordsReachTheFileWholeAndInOrder) {
  startLogWriter();
  writeLogLine(LogChannel::scanner, "info", "first", "", "");
  constexpr int kThreads = 6;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string payload = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i);
        // Now and then a record larger than what waits in memory, which must keep its place.
        if (t == 0 && i % 500 == 250) payload += ",\"big\":\"" + std::string(300 * 1024, 'x') + "\"";
        payload += "}";
        writeLogLine(LogChannel::scanner, "info", "t", "c", payload);
        if (t == 1 && i % 100 == 0) writePendingLogLines();
      }
    });
  }
  for (auto& th : threads) th.join();
  writeLogLine(LogChannel::scanner, "info", "before.stop", "", "");
  stopLogWriter();
  writeLogLine(LogChannel::scanner, "info", "after.stop", "", "");

  std::istringstream in(VELMOR::TEST::readFile(dir_.path() + "/a/b/scanner.jsonl"));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) {
    records.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_FALSE(records.back().is_discarded()) << line.substr(0, 200);
  }
  ASSERT_EQ(records.size(), 3u + kThreads * kPerThread);
  EXPECT_EQ(records.front()["event"], "first");
  EXPECT_EQ(records[records.size() - 2]["event"], "before.stop");
  EXPECT_EQ(records.back()["event"], "after.stop");
  std::vector<int> next(kThreads, 0);
  for (std::size_t r = 1; r + 2 < records.size(); ++r) {
    const auto& payload = records[r]["payload"];
    const int t = payload["t"];
    ASSERT_EQ(payload["i"], next[t]) << "thread " << t << " out of order at record " << r;
    ++next[t];
    EXPECT_EQ(payload.contains("big"), t == 0 && payload["i"].get<int>() % 500 == 250);
  }
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "TempDir.h"
#include "logs/DesktopLog.h"

using namespace velmor;
using VELMOR::TEST::readFile;
using VELMOR::TEST::TempDir;

namespace {

std::vector<std::string> lines(const std::string& path) {
  std::istringstream in(readFile(path));
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(DesktopLog, TimestampsEndInZAtZeroOffset) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(format_log_timestamp(t, 123, 3600), "2026-12-14T03:04:05.123+01:00");
  EXPECT_EQ(format_log_timestamp(t, 7, -16200), "2026-12-14T03:04:05.007-04:30");
  EXPECT_EQ(format_log_timestamp(t, 0, 0), "2026-12-14T03:04:05.000Z");
}

TEST(DesktopLog, IpcLinesAreOneJsonObjectEach) {
  TempDir dir;
  EXPECT_EQ(log_dir(), fallback_log_dir());  // nothing fixed yet
  init_log_dir(dir.path() + "/logs");
  init_log_dir(dir.path() + "/other");  // set once
  EXPECT_EQ(log_dir(), dir.path() + "/logs");

  for (const char* quiet : {"channel.set_pan", "channel.set_gain", "metronome.configure", "engine.master_gain.set"}) {
    log_ipc_event("info", "engine.request.prepare", quiet, {{"x", 1}});
  }
  log_ipc_event("info", "engine.request.prepare", "Channel.set_gain", nullptr);
  log_ipc_event("info", "engine.request.prepare", "channel.set_gain2", nlohmann::json::object());
  log_ipc_event("warn", "ev\"\\\r\n\t\x01", "transport.play", {{"b", 2}, {"a", std::string("\xff")}});

  const auto got = lines(dir.file("logs/desktop_IPC.jsonl"));
  ASSERT_EQ(got.size(), 3u);
  const auto first = nlohmann::json::parse(got[0]);
  EXPECT_EQ(first["command"], "Channel.set_gain");
  EXPECT_TRUE(first["payload"].is_null());
  EXPECT_EQ(first["thread"].get<std::string>().rfind("ThreadId(", 0), 0u);
  EXPECT_NE(got[0].find(R"("payload":null})"), std::string::npos);
  EXPECT_NE(got[1].find(R"("payload":{}})"), std::string::npos);
  const auto third = nlohmann::json::parse(got[2]);
  EXPECT_EQ(third["event"], "ev\"\\\r\n\t\x01");
  EXPECT_EQ(third["payload"], nlohmann::json::object());  // a payload that cannot be written
  // Members in their fixed order.
  EXPECT_LT(got[2].find("\"ts\""), got[2].find("\"thread\""));
  EXPECT_LT(got[2].find("\"level\""), got[2].find("\"event\""));
  EXPECT_LT(got[2].find("\"command\""), got[2].find("\"payload\""));

  // Both logs are private files.
  append_init_log("a line");
  for (const char* name : {"logs/desktop_IPC.jsonl", "logs/init.log"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(DesktopLog, ConcurrentWritersAndARemovedFolder) {
  TempDir dir;
  init_log_dir(dir.path() + "/logs");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i)
        log_ipc_event("info", "scan.progress", "scan", {{"i", i}, {"pad", std::string(200, 'x')}});
    });
  }
  for (auto& th : threads) th.join();
  const auto got = lines(dir.file("logs/desktop_IPC.jsonl"));
  ASSERT_EQ(got.size(), 8000u);
  std::set<std::string> threadIds;
  for (const auto& l : got) {
    const auto parsed = nlohmann::json::parse(l, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << l;
    threadIds.insert(parsed["thread"]);
  }
  EXPECT_EQ(threadIds.size(), 8u);

  std::filesystem::remove_all(dir.path() + "/logs");
  append_init_log("engine mode: auto\nsecond line");
  const auto init = lines(dir.file("logs/init.log"));
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].front(), '[');
  EXPECT_NE(init[0].find("] engine mode: auto\\u000asecond line"), std::string::npos);
}

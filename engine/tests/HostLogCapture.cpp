#include "HostLogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "ipc/Log.h"
#include "TempDir.h"

namespace VELMOR::TEST {
namespace {

// The engine channel opens its file once per process, so the folder is chosen
// before the first test runs.
class HostLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    ::setenv("VELMOR_LOG_DIR", dir_->path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }
  static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> HostLogEnvironment::dir_;

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new HostLogEnvironment);

std::string fileText() {
  std::ifstream in(hostLogFilePath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string hostLogFilePath() { return IPC::logFilePath(IPC::LogChannel::engine); }

HostLogCapture::HostLogCapture() : startOffset_(fileText().size()) {
  IPC::setDebugOutputSink([this](const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  });
}

HostLogCapture::~HostLogCapture() { IPC::setDebugOutputSink({}); }

std::vector<std::string> HostLogCapture::debuggerLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> HostLogCapture::recordLines() const {
  const std::string text = fileText();
  std::vector<std::string> out;
  std::istringstream in(startOffset_ <= text.size() ? text.substr(startOffset_) : std::string());
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<nlohmann::json> HostLogCapture::records() const {
  std::vector<nlohmann::json> out;
  for (const std::string& line : recordLines()) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << "not JSON: " << line;
    if (!record.is_discarded()) out.push_back(record);
  }
  return out;
}

std::vector<std::string> HostLogCapture::debugEvents() const {
  std::vector<std::string> out;
  for (const auto& record : records()) {
    if (record.value("level", "") != "debug") continue;
    out.push_back(record.value("event", "") + " | " + record["payload"].value("detail", ""));
  }
  return out;
}

}  // namespace VELMOR::TEST

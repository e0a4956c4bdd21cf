#pragma once

// Desktop commands called as the page calls them, against an engine manager
// whose engine is the scriptable fake (every request recorded) or the real one.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineManagerFixture.h"
#include "commands/Dispatch.h"
#include "commands/WhiteSpace.h"

namespace VELMOR::TEST {

// The page's view of one call: completed with a value, or rejected with a text.
struct Answer {
  bool handled = false;
  bool ok = false;
  json value;
};

inline Answer callCommand(const velmor::commands::CommandServices& services, const std::string& name,
                          const json& args = json::object(), bool bytes = false) {
  Answer answer;
  velmor::commands::CommandCall call;
  call.name = name;
  call.args = args;
  call.bytes_payload = bytes;
  call.answer = [&answer](bool ok, json value) {
    answer.ok = ok;
    answer.value = std::move(value);
  };
  answer.handled = velmor::commands::dispatch(std::move(call), services);
  return answer;
}

// The payload text of a recorded request line, exactly as written.
inline std::string payloadText(const std::string& line) {
  const auto from = line.find("\"payload\":");
  const auto to = line.rfind(",\"type\":\"request\"}");
  if (from == std::string::npos || to == std::string::npos) return line;
  return line.substr(from + 10, to - from - 10);
}

// "<class> <cmd> <payload text>" of each recorded request line.
inline std::vector<std::string> requestLines(const FakeEngineTree& tree) {
  std::vector<std::string> out;
  for (const auto& line : tree.received()) {
    const json request = json::parse(line);
    out.push_back(request["class"].get<std::string>() + " " + request["cmd"].get<std::string>() + " " +
                  payloadText(line));
  }
  return out;
}

class CommandTest : public EngineManagerTest {
 protected:
  void SetUp() override {
    EngineManagerTest::SetUp();
    manager_ = std::make_unique<velmor::EngineManager>(tree_.options());
    services_.engine = manager_.get();
    services_.scan = &scan_;
    services_.vendors = &vendors_;
    services_.categories = &categories_;
    services_.publisher = &publisher_;
    services_.primary_mouse_pressed = [] { return true; };
  }
  Answer call(const std::string& name, const json& args = json::object(), bool bytes = false) {
    return callCommand(services_, name, args, bytes);
  }
  // Starts the command as the page does, for a command whose answer arrives later, from its task.
  std::shared_future<Answer> start(const std::string& name, const json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::shared_future<Answer> answered = promise->get_future().share();
    velmor::commands::CommandCall c;
    c.name = name;
    c.args = args;
    c.answer = [promise](bool ok, json value) { promise->set_value(Answer{true, ok, std::move(value)}); };
    EXPECT_TRUE(velmor::commands::dispatch(std::move(c), services_));
    return answered;
  }
  // A new manager over the same tree, after `script` was written.
  void restart(const std::string& script) {
    tree_.script(script);
    manager_ = std::make_unique<velmor::EngineManager>(tree_.options());
    services_.engine = manager_.get();
  }

  // The schedule publisher's services live in a root of the test's own, never
  // where a real engine of this user could meet them.
  static velmor::sync::PublisherHooks privatePublisherHooks(const std::string& root) {
    velmor::sync::PublisherHooks hooks = velmor::sync::application_publisher_hooks();
    hooks.config = [root] { return VELMOR::SHM::Config{root}; };
    return hooks;
  }

  FakeEngineTree tree_;
  std::unique_ptr<velmor::EngineManager> manager_;
  VELMOR::APP::ScanManager scan_;
  VELMOR::APP::PluginVendorCache vendors_;
  VELMOR::APP::PluginCategoryCache categories_;
  TempDir shm_;
  const std::string shmRoot_ = shm_.file("velmor-shm");
  VELMOR::APP::MidiSchedulePublisherState publisher_{privatePublisherHooks(shmRoot_)};
  velmor::commands::CommandServices services_;
};

}  // namespace VELMOR::TEST

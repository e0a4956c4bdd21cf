// Many threads through one engine manager: one request line outstanding at a
// time, every line whole, ids increasing, every reply to its own request.
#include <functional>
#include <thread>

#include "EngineManagerFixture.h"

using namespace VELMOR::TEST;
using velmor::EngineManager;

TEST_F(EngineManagerTest, FourThreadsShareOneEngine) {
  constexpr int kThreads = 4;
  constexpr int kRequests = 200;
  FakeEngineTree tree;
  tree.script("");
  EngineManager manager(tree.options());
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        const json payload = {{"thread", t}, {"n", i}, {"text", std::string(100 + i, 'a' + t)}};
        const auto reply = manager.request("engine.status", "control", payload);
        if (!reply.ok() || reply.value()["payload"] != payload) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));

  const auto lines = tree.received();
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kRequests});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json request = json::parse(lines[i]);  // whole: each line parses
    ASSERT_EQ(request["id"], "engine-" + std::to_string(i + 1));
  }
  const auto sent = events("engine.request.send");
  ASSERT_EQ(sent.size(), lines.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["payload"]["id"], "engine-" + std::to_string(i + 1));
}

// The two locks break only when a holder is unwound by its own failure, and a
// broken lock fails every later take with the error that names it.
TEST_F(EngineManagerTest, LocksBreakWhenAHolderFails) {
  struct Case {
    const char* name;
    bool gate;  // the plug-in load gate, else the engine state lock
    std::function<void(EngineManager&)> hold;
    const char* broken;  // technical message afterwards, or none
  };
  auto throwWhileHolding = [](bool gate) {
    return [gate](EngineManager& m) {
      try {
        if (gate) {
          auto g = m.lock_load_gate();
          throw std::runtime_error("load failed");
        }
        auto s = m.lock_state();
        throw std::runtime_error("command failed");
      } catch (const std::runtime_error&) {}
    };
  };
  const std::vector<Case> cases = {
      {"normal release", false, [](EngineManager& m) { (void)m.lock_state(); }, nullptr},
      {"failure caught inside the hold", false,
       [](EngineManager& m) {
         auto s = m.lock_state();
         try {
           throw std::runtime_error("handled");
         } catch (const std::runtime_error&) {}
       },
       nullptr},
      {"taken while an earlier failure unwinds", false,
       [](EngineManager& m) {
         struct TakesOnUnwind {
           EngineManager& m;
           ~TakesOnUnwind() { (void)m.lock_state(); }
         };
         try {
           TakesOnUnwind t{m};
           throw std::runtime_error("earlier");
         } catch (const std::runtime_error&) {}
       },
       nullptr},
      {"state holder fails", false, throwWhileHolding(false), "engine state lock poisoned"},
      {"gate holder fails", true, throwWhileHolding(true), "plugin load gate poisoned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngineTree tree;
    EngineManager manager(tree.options());
    std::thread holder([&] { c.hold(manager); });
    holder.join();
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto state = manager.lock_state();
      const bool stateBroken = c.broken && !c.gate;
      ASSERT_EQ(state.ok(), !stateBroken);
      if (stateBroken) {
        EXPECT_EQ(state.error().code, "INT_001");
        EXPECT_EQ(state.error().i18n_key, "error.internal.critical");
        EXPECT_EQ(state.error().technical_message, c.broken);
        EXPECT_TRUE(state.error().i18n_params.is_null());
      }
    }
    auto gate = manager.lock_load_gate();
    ASSERT_EQ(gate.ok(), !(c.broken && c.gate));
    if (!gate.ok()) {
      EXPECT_EQ(gate.error().technical_message, c.broken);
    }
    if (c.broken && !c.gate) {
      // Nothing gets through a broken state lock, not even the exit.
      EXPECT_EQ(manager.request("engine.status", "control", json::object()).error().technical_message, c.broken);
      manager.stop_on_exit();
      EXPECT_TRUE(tree.received().empty());
    }
  }
}

// The UI loop's sources and the run loop lent to plug-ins, driven by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/PluginUiContext.h"
#include "plugins/PluginUiRunLoop.h"
#include "plugins/UiEventSources.h"
#include "x11/X11Session.h"

using namespace AUDIO_PROCESSING;
using namespace std::chrono_literals;

namespace {

// Both timers are due in the same turn, and the first callback removes the second timer as well as
// its own. The turn has to check that a source still exists before calling it, and the running
// callback must survive its own removal.
TEST(UiEventSources, ASourceRemovedByAnEarlierCallbackIsNotCalled) {
  UiEventSources sources;
  const auto t0 = UiEventSources::Clock::now();
  std::vector<std::string> calls;
  int a = 0, b = 0;
  sources.addTimer(
      &a, &a, 10ms,
      [&] {
        calls.push_back("a");
        sources.remove(&b, &b);  // b is due in the same turn
        sources.remove(&a, &a);  // and itself
      },
      t0);
  sources.addTimer(
      &b, &b, 10ms, [&] { calls.push_back("b"); }, t0);
  // The clock is passed in as an argument, so the test moves time forward without sleeping.
  EXPECT_EQ(sources.msUntilNextTimer(t0), 10);
  sources.callDueTimers(t0 + 5ms);
  EXPECT_TRUE(calls.empty());
  sources.callDueTimers(t0 + 10ms);
  EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
  // With no timer left the wait is -1, not 0.
  EXPECT_EQ(sources.msUntilNextTimer(t0), -1);
}

TEST(UiEventSources, ATimerFiresOnceATurnAndCountsItsNextFromThen) {
  UiEventSources sources;
  const auto t0 = UiEventSources::Clock::now();
  int fired = 0;
  int owner = 0;
  sources.addTimer(
      &owner, nullptr, 33ms, [&] { ++fired; }, t0);
  sources.callDueTimers(t0 + 100ms);  // late: one call, not three
  EXPECT_EQ(fired, 1);
  // The next call is due at 100 + 33 = 133 ms. Counting on from the planned times 33, 66 and 99
  // would give 132 and a wait of 32.
  EXPECT_EQ(sources.msUntilNextTimer(t0 + 100ms), 33);
}

TEST(UiEventSources, DroppingAnOwnerLeavesTheOthers) {
  UiEventSources sources;
  int plugin = 0, window = 0;
  // A null key is enough here, since removeOwner goes by the owner alone and takes both its
  // descriptor and its timer. Nothing polls the descriptors, so the numbers need not be open
  // files.
  sources.addFd(&plugin, nullptr, 5, [] {});
  sources.addTimer(&plugin, nullptr, 20ms, [] {});
  sources.addFd(&window, nullptr, 6, [] {});
  sources.removeOwner(&plugin);
  EXPECT_FALSE(sources.hasOwner(&plugin));
  const auto fds = sources.watchedFds();
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, 6);
  EXPECT_EQ(sources.msUntilNextTimer(UiEventSources::Clock::now()), -1);
}

// A UI thread's context, as far as the run loop uses it.
class FakeUiContext final : public PluginUiContext {
 public:
  std::shared_ptr<UiEventSources> sources = std::make_shared<UiEventSources>();
  std::shared_ptr<UiEventSources> eventSources() override { return sources; }
  bool resizeEditorHost(std::uintptr_t, int, int) override { return true; }
  bool resizeEditorFrame(std::uintptr_t, int, int) override { return true; }
};

// Counts what the run loop calls. It lives on the test's stack, so the reference count is a
// constant and release never deletes.
class CountingHandler final : public VELMOR::VST3::IEventHandler, public VELMOR::VST3::ITimerHandler {
 public:
  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID, void**) override { return VELMOR::VST3::kNoInterface; }
  VELMOR::VST3::uint32 addRef() override { return 1; }
  VELMOR::VST3::uint32 release() override { return 1; }
  void onFDIsSet(VELMOR::VST3::FileDescriptor fd) override { fdCalls.push_back(fd); }
  void onTimer() override {
    ++timerCalls;
    if (loop != nullptr) loop->unregisterTimer(this);  // from inside its own callback
  }
  std::vector<int> fdCalls;
  int timerCalls = 0;
  VELMOR::VST3::IRunLoop* loop = nullptr;
};

TEST(PluginUiRunLoop, RegistersOnTheUiThreadOnlyAndDropsWhatIsLeft) {
  using namespace VELMOR::VST3;
  auto loop = PluginUiRunLoop::create();
  // The handler takes the loop so that it can unregister itself while its timer callback is
  // running.
  CountingHandler handler;
  handler.loop = loop.get();
  EXPECT_EQ(loop->registerTimer(&handler, 10), kResultFalse);  // not on a UI thread

  FakeUiContext context;
  PluginUiContext::setCurrent(&context);
  // The same call that failed above succeeds once this thread has a current UI context.
  EXPECT_EQ(loop->registerTimer(&handler, 10), kResultOk);
  EXPECT_EQ(loop->registerEventHandler(&handler, 9), kResultOk);
  EXPECT_EQ(loop->registerTimer(nullptr, 10), kInvalidArgument);
  EXPECT_EQ(loop->registerTimer(&handler, 0), kInvalidArgument);
  EXPECT_EQ(loop->registerEventHandler(&handler, -1), kInvalidArgument);
  // The context is cleared before the timers run, so unregistering inside the callback has to work
  // without a current one.
  PluginUiContext::setCurrent(nullptr);

  context.sources->callDueTimers(UiEventSources::Clock::now() + 50ms);
  // A timer still registered would be due again here, 50 ms after the first call and with a 10 ms
  // interval.
  context.sources->callDueTimers(UiEventSources::Clock::now() + 100ms);
  EXPECT_EQ(handler.timerCalls, 1);  // unregistered inside the call
  const auto fds = context.sources->watchedFds();
  ASSERT_EQ(fds.size(), 1u);
  context.sources->callFd(fds[0].id);
  EXPECT_EQ(handler.fdCalls, (std::vector<int>{9}));
  // The timer is already gone, so there is nothing to unregister.
  EXPECT_EQ(loop->unregisterTimer(&handler), kResultFalse);

  loop->dropAll();  // as an unload does before the module goes
  EXPECT_TRUE(context.sources->watchedFds().empty());
  // dropAll has removed the handler's entry, so unregistering it afterwards reports failure.
  EXPECT_EQ(loop->unregisterEventHandler(&handler), kResultFalse);
}

TEST(X11Scale, XftDpiGivesTheScaleOf96Dpi) {
  struct Case {
    const char* resources;
    double scale;
  };
  // The scale is the DPI divided by 96, so 144 gives 1.5 and 192 gives 2.0, wherever the line
  // stands among the resources. Null, a value that is not a number, a negative one and a longer
  // name ending in the same letters all give 1.0.
  const Case cases[] = {
      {nullptr, 1.0},           {"", 1.0},
      {"Xft.dpi:\t144\n", 1.5}, {"Xcursor.size:\t24\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
      {"Xft.dpi:\t96", 1.0},    {"Xft.dpi:\tbig\n", 1.0},
      {"Xft.dpi:\t-96\n", 1.0}, {"MyXft.dpi:\t144\n", 1.0},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so the message prints a word for it.
    EXPECT_DOUBLE_EQ(VELMOR::X11::scaleFromResources(c.resources), c.scale) << (c.resources ? c.resources : "null");
  }
}

}  // namespace

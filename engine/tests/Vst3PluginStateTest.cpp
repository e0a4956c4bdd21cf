// A plug-in's settings through a rebuild for new stream settings and through a
// new process, and the processor's own parameter reports reaching the
// controller with no editor open: with plug-ins built by their makers' toolkits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "BundleJournal.h"
#include "plugins/PluginUiHost.h"
#include "plugins/Vst3Processor.h"
#include "vst3/Vst3Text.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::TestBlock;
namespace V = VELMOR::VST3;

#ifdef VELMOR_SANITIZED
// The DISTRHO bundles keep one reference to the host context each load gives them and never
// hand it back, not even at module exit (as in the render tests of the real plug-ins).
extern "C" const char* __lsan_default_suppressions() { return "leak:AUDIO_PROCESSING::createVst3HostContext\n"; }
#endif

namespace {

std::filesystem::path realPlugins() { return std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins"; }

std::string realBundle(const std::string& name) { return (realPlugins() / name).lexically_normal().string(); }

#define REQUIRE_REAL_PLUGINS() \
  if (!std::filesystem::exists(realPlugins())) GTEST_SKIP() << "../shared/testdata/plugins is absent"

// The left output of one block whose input is a constant 0.5.
float levelOf(Vst3Processor& p, std::int32_t frames) {
  TestBlock block(2, frames, 0.5f);
  p.processEvents(MidiEventView{});
  p.process(block.view());
  return block.samples[0][static_cast<std::size_t>(frames - 1)];
}

// The id of the controller's parameter whose title is `title`; -1 when none.
std::int64_t parameterId(V::IEditController& controller, const std::string& title) {
  for (V::int32 i = 0; i < controller.getParameterCount(); ++i) {
    V::ParameterInfo info{};
    if (controller.getParameterInfo(i, info) != V::kResultOk) continue;
    if (V::fixedText(info.title) == title) return info.id;
  }
  return -1;
}

double plainValue(Vst3Processor& p, V::ParamID id) {
  V::IEditController* controller = p.instance().editController();
  return controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
}

// The gain an editor would set: the controller moves, the processor hears it in its next block.
void setGainAsTheEditorDoes(Vst3Processor& p, double normalized) {
  ASSERT_TRUE(p.instance().installComponentHandler());
  p.instance().editController()->setParamNormalized(0, normalized);
  V::IComponentHandler* handler = p.instance().componentHandler();
  handler->beginEdit(0);
  handler->performEdit(0, normalized);
  handler->endEdit(0);
}

}  // namespace

// The gain set on again.vst3 is heard after the block size and the sample rate
// change (each a new instance) and in a processor built from the state alone, as
// a new engine process builds it; the controller shows it every time.
TEST(Vst3PluginState, AGainSettingOutlivesRebuildsAndANewProcessor) {
  REQUIRE_REAL_PLUGINS();
  Vst3Processor p(realBundle("again.vst3"));
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(realBundle("again.vst3"), {})) << p.diagnostics().info.lastError;
  EXPECT_FLOAT_EQ(levelOf(p, 64), 0.5f) << "unity gain by default";
  setGainAsTheEditorDoes(p, 0.25);
  for (int b = 0; b < 4; ++b) levelOf(p, 64);
  EXPECT_NEAR(levelOf(p, 64), 0.125f, 1e-6);

  struct Step {
    const char* name;
    double rate;
    std::int32_t block;
  };
  const Step steps[] = {{"a new block size", 48000.0, 256}, {"a new sample rate", 44100.0, 256}};
  for (const Step& step : steps) {
    ASSERT_TRUE(p.prepare(step.rate, step.block, 2, 2)) << step.name;
    ASSERT_TRUE(p.isLoaded()) << step.name;
    EXPECT_EQ(p.diagnostics().info.processCalls, 0u) << step.name << ": a new instance";
    EXPECT_NEAR(levelOf(p, step.block), 0.125f, 1e-6) << step.name;
    EXPECT_NEAR(p.instance().editController()->getParamNormalized(0), 0.25, 1e-6) << step.name;
  }

  Vst3PluginState saved;
  ASSERT_TRUE(p.instance().saveState(saved));
  EXPECT_FALSE(saved.component.empty());
  p.unload();

  Vst3Processor again(realBundle("again.vst3"));
  again.restoreOnNextBuild(saved);
  ASSERT_TRUE(again.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(again.load(realBundle("again.vst3"), {})) << again.diagnostics().info.lastError;
  EXPECT_NEAR(levelOf(again, 64), 0.125f, 1e-6);
  EXPECT_NEAR(again.instance().editController()->getParamNormalized(0), 0.25, 1e-6);
  again.unload();
}

// d_states keeps its settings as named text values in its component state: a
// value the user switched on comes back from each new instance, and from one
// built from the saved state alone.
TEST(Vst3PluginState, AStateOfNamedValuesComesBackFromEachNewInstance) {
  REQUIRE_REAL_PLUGINS();
  using namespace std::string_literals;
  const std::string off = "top-left\0false\0"s;
  const std::string on = "top-left\0true\0"s;
  auto stateOf = [](Vst3Processor& p) {
    Vst3PluginState state;
    EXPECT_TRUE(p.instance().saveState(state));
    return state.component;
  };

  Vst3Processor p(realBundle("d_states.vst3"));
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(realBundle("d_states.vst3"), {})) << p.diagnostics().info.lastError;
  Vst3PluginState edited;
  edited.component = stateOf(p);
  const std::size_t at = edited.component.find(off);
  ASSERT_NE(at, std::string::npos) << "d_states writes its values as name and text";
  edited.component.replace(at, off.size(), on);
  ASSERT_TRUE(p.instance().restoreState(edited));
  ASSERT_NE(stateOf(p).find(on), std::string::npos) << "the plug-in took the value";

  ASSERT_TRUE(p.prepare(48000.0, 512, 2, 2));
  EXPECT_NE(stateOf(p).find(on), std::string::npos) << "after a new block size";
  Vst3PluginState saved;
  ASSERT_TRUE(p.instance().saveState(saved));
  p.unload();

  Vst3Processor again(realBundle("d_states.vst3"));
  again.restoreOnNextBuild(saved);
  ASSERT_TRUE(again.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(again.load(realBundle("d_states.vst3"), {})) << again.diagnostics().info.lastError;
  EXPECT_NE(stateOf(again).find(on), std::string::npos) << "in a new processor";
  again.unload();
}

// d_info reports the sample rate it runs at as an output parameter. The
// controller has it from the plug-in UI thread's own flush, with no editor ever
// opened: a view that opens later shows 48000, not the 44100 it started with.
TEST(Vst3PluginState, OutputParametersReachTheControllerWithoutAnEditor) {
  REQUIRE_REAL_PLUGINS();
  PluginUiHost host;
  ASSERT_TRUE(host.start());
  auto p = std::make_shared<Vst3Processor>(realBundle("d_info.vst3"));
  std::int64_t rateId = -1;
  ASSERT_TRUE(host.runOnUiThreadBool([&] {
    if (!p->prepare(48000.0, 128, 2, 2) || !p->load(realBundle("d_info.vst3"), {})) return false;
    rateId = parameterId(*p->instance().editController(), "Sample Rate");
    return true;
  })) << p->diagnostics().info.lastError;
  ASSERT_GE(rateId, 0) << "d_info names an output parameter \"Sample Rate\"";
  const auto id = static_cast<V::ParamID>(rateId);

  double shown = 0.0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    // The audio thread's part: blocks, whose output changes wait for the UI thread.
    levelOf(*p, 128);
    ASSERT_TRUE(host.runOnUiThreadBool([&] {
      shown = plainValue(*p, id);
      return true;
    }));
    if (shown == 48000.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(shown, 48000.0);
  EXPECT_FALSE(p->diagnostics().info.editorOpen);
  host.runOnUiThread([p] { p->unload(); });
  host.stop();
}

// Parameter edits both ways between a plug-in's controller and its processor,
// and the restart requests a plug-in makes, through the real test bundles.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostLogCapture.h"
#include "BundleJournal.h"
#include "plugins/ParameterChangeTransfer.h"
#include "plugins/Vst3ParameterChanges.h"
#include "plugins/Vst3Processor.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;
using VELMOR::TEST::HostLogCapture;
using VELMOR::TEST::TestBlock;
namespace V = VELMOR::VST3;

namespace {

constexpr std::int32_t kBlock = 64;

struct Hosted {
  BundleJournal journal;
  Vst3Processor processor;
  V::IComponentHandler* handler = nullptr;

  explicit Hosted(const std::string& bundle) : journal(bundle) {
    EXPECT_TRUE(processor.prepare(48000.0, kBlock, 2, 2));
    EXPECT_TRUE(processor.load(hostedBundlePath(bundle), {})) << bundle;
    EXPECT_TRUE(processor.instance().installComponentHandler());
    handler = processor.instance().componentHandler();
    journal.reset();
  }
  // Owners tear a plug-in down before they let it go.
  ~Hosted() { processor.unload(); }
  // One block of a constant 1.0 input; returns its left channel's first sample.
  float block() {
    TestBlock b(2, kBlock, 1.0f);
    processor.processEvents(MidiEventView{});
    processor.process(b.view());
    return b.samples[0][0];
  }
};

bool contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

// A knob turned between two blocks (beginEdit, several performEdits, endEdit)
// reaches the next block as its parameter's one queue with the last value;
// edits spread over blocks reach each of them.
TEST(Vst3ParameterEdits, EditorEditsReachTheNextBlock) {
  Hosted h("Gain");
  struct Step {
    std::vector<double> edits;  // of parameter 0, before the block
    const char* params;         // queues in the block's input changes (-1: none handed)
    float level;                // the effect's output for an input of 1.0
  };
  const Step steps[] = {
      {{0.2, 0.9, 0.5}, " params=1 ", 0.5f},
      {{}, " params=0 ", 0.5f},
      {{0.3}, " params=1 ", 0.3f},
      {{0.6, 0.7}, " params=1 ", 0.7f},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    h.journal.reset();
    h.handler->beginEdit(0);
    for (double v : steps[i].edits) EXPECT_EQ(h.handler->performEdit(0, v), V::kResultOk);
    h.handler->endEdit(0);
    EXPECT_EQ(h.block(), steps[i].level) << i;
    const auto record = h.journal.lastBlock();
    ASSERT_FALSE(record.empty()) << i;
    EXPECT_NE(record[0].find(steps[i].params), std::string::npos) << i << ": " << record[0];
  }
}

// The block's parameter lists themselves: one point per offset in offset order,
// fixed capacity, and a clear that forgets the queues in use.
TEST(Vst3ParameterEdits, ParameterListsKeepOnePointPerOffset) {
  struct Point {
    V::int32 offset;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Point> added;
    std::vector<Point> kept;
    int refused;
  };
  std::vector<Case> cases = {
      {"a later point at the same offset replaces the value", {{0, 0.2}, {0, 0.9}, {0, 0.5}}, {{0, 0.5}}, 0},
      {"points stay in offset order",
       {{30, 0.3}, {10, 0.1}, {20, 0.2}, {10, 0.15}},
       {{10, 0.15}, {20, 0.2}, {30, 0.3}},
       0},
      {"a negative offset is refused", {{-1, 0.5}, {3, 0.4}}, {{3, 0.4}}, 1},
  };
  Case full{"a full queue refuses new offsets but still replaces", {}, {}, 2};
  for (V::int32 i = 0; i < kMaxPointsPerParameter; ++i) {
    full.added.push_back({i, 0.01 * i});
    full.kept.push_back({i, 0.01 * i});
  }
  full.added.push_back({100, 1.0});
  full.added.push_back({200, 1.0});
  full.added.push_back({0, 0.75});
  full.kept[0].value = 0.75;
  cases.push_back(full);

  Vst3ParameterChanges changes;
  for (const auto& c : cases) {
    changes.clear();
    int refused = 0;
    for (const auto& p : c.added) refused += changes.addChange(7, p.offset, p.value) ? 0 : 1;
    EXPECT_EQ(refused, c.refused) << c.name;
    ASSERT_EQ(changes.getParameterCount(), 1) << c.name;
    V::IParamValueQueue* queue = changes.getParameterData(0);
    EXPECT_EQ(queue->getParameterId(), 7u) << c.name;
    ASSERT_EQ(queue->getPointCount(), static_cast<V::int32>(c.kept.size())) << c.name;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      V::int32 offset = -1;
      double value = -1;
      ASSERT_EQ(queue->getPoint(static_cast<V::int32>(i), offset, value), V::kResultOk);
      EXPECT_EQ(offset, c.kept[i].offset) << c.name << " " << i;
      EXPECT_EQ(value, c.kept[i].value) << c.name << " " << i;
    }
  }

  // Every parameter the lists were made for, then no more; a clear makes room again.
  changes.clear();
  for (V::ParamID id = 0; id < static_cast<V::ParamID>(kMaxChangedParameters); ++id) {
    ASSERT_TRUE(changes.addChange(id * 977u, 0, 0.5)) << id;
  }
  V::int32 index = -1;
  EXPECT_EQ(changes.addParameterData(5u, index), nullptr);
  EXPECT_NE(changes.addParameterData(977u * 3u, index), nullptr);
  EXPECT_EQ(index, 3);
  changes.clear();
  EXPECT_EQ(changes.getParameterCount(), 0);
  EXPECT_NE(changes.addParameterData(5u, index), nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(changes.getParameterData(0)->getPointCount(), 0);
}

TEST(Vst3ParameterEdits, AnEditChangesTheEffectFromTheNextBlock) {
  Hosted h("Gain");
  EXPECT_EQ(h.block(), 1.0f);
  h.handler->performEdit(0, 0.5);
  EXPECT_EQ(h.block(), 0.5f);
  EXPECT_EQ(h.block(), 0.5f);
}

TEST(Vst3ParameterEdits, OutputChangesReachTheControllerAtTheNextFlush) {
  struct Case {
    const char* bundle;
    bool brackets;
  };
  const Case cases[] = {{"GainReportsGain", false}, {"GainReportsGainHostEditing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    Hosted h(c.bundle);
    h.handler->performEdit(0, 0.25);
    h.block();
    EXPECT_TRUE(h.journal.linesStarting("controller.").empty());  // nothing before the flush
    HostLogCapture log;
    h.processor.flushControllerUpdatesOnUiThread();
    std::vector<std::string> expected;
    if (c.brackets) expected.push_back("controller.beginEditFromHost 0 -> 0");
    expected.push_back("controller.setParamNormalized 0 0.250000 -> 0");
    if (c.brackets) expected.push_back("controller.endEditFromHost 0 -> 0");
    EXPECT_EQ(h.journal.linesStarting("controller."), expected);
    const auto lines = log.debuggerLines();
    EXPECT_TRUE(
        contains(lines, "IEditController::setParamNormalized | paramId=0, value=0.250000, sampleOffset=63, tresult=0"));
    EXPECT_EQ(contains(lines, "IEditControllerHostEditing::beginEditFromHost | paramId=0, tresult=0"), c.brackets);
    EXPECT_TRUE(log.debugEvents().empty());  // trace lines only, no engine.jsonl records
    h.journal.reset();
    h.processor.flushControllerUpdatesOnUiThread();
    EXPECT_TRUE(h.journal.lines().empty());
  }
}

TEST(Vst3ParameterEdits, RestartRequestsBecomeOneStateCopyAtTheNextFlush) {
  Hosted h("Gain");
  const std::int32_t latency = h.processor.diagnostics().info.latencySamples;
  HostLogCapture log;
  EXPECT_EQ(h.handler->restartComponent(V::kLatencyChanged), V::kResultOk);
  EXPECT_EQ(h.handler->restartComponent(V::kParamValuesChanged), V::kResultOk);
  EXPECT_TRUE(h.journal.lines().empty());  // nothing is acted on at the request
  h.processor.flushControllerUpdatesOnUiThread();
  EXPECT_EQ(log.debugEvents(), (std::vector<std::string>{"flushControllerUpdatesOnUiThread::restartFlags | flags=12",
                                                         "IComponent::getState | tresult=0",
                                                         "IEditController::setComponentState | tresult=0"}));
  EXPECT_EQ(h.journal.linesStarting("component.getState").size(), 1u);
  EXPECT_EQ(h.journal.linesStarting("controller.setComponentState").size(), 1u);
  EXPECT_EQ(h.processor.diagnostics().info.latencySamples, latency);
  h.processor.flushControllerUpdatesOnUiThread();
  EXPECT_EQ(h.journal.linesStarting("component.getState").size(), 1u);
}

TEST(Vst3ParameterEdits, AFullQueueKeepsItsOlderChanges) {
  const std::size_t capacity = ParameterChangeTransfer::capacity();
  ASSERT_EQ(capacity, 4095u);
  auto value = [](std::size_t i) { return static_cast<double>(i + 1) / 8192.0; };

  // Editor to processor: the edits past the capacity are lost, so the block
  // applies the last one that fitted.
  {
    Hosted h("Gain");
    for (std::size_t i = 0; i < capacity + 100; ++i) h.handler->performEdit(0, value(i));
    EXPECT_EQ(h.block(), static_cast<float>(value(capacity - 1)));
  }
  // Processor to controller, with no flush for many blocks: the changes past
  // the capacity are lost, and the controller gets the newest of those that
  // fitted, once (a flush gives each parameter its latest value only).
  {
    Hosted h("GainReportsGain");
    for (std::size_t i = 0; i < capacity + 100; ++i) {
      h.handler->performEdit(0, value(i));
      h.block();
    }
    h.journal.reset();
    h.processor.flushControllerUpdatesOnUiThread();
    const auto delivered = h.journal.linesStarting("controller.setParamNormalized");
    char last[64];
    std::snprintf(last, sizeof last, "controller.setParamNormalized 0 %.6f -> 0", value(capacity - 1));
    EXPECT_EQ(delivered, std::vector<std::string>{last});
  }
}

TEST(Vst3ParameterEdits, TheHandlerAnswersOnlyForItself) {
  Hosted h("Gain");
  struct Case {
    const char* name;
    V::InterfaceId iid;
    V::tresult result;
  };
  const Case cases[] = {
      {"FUnknown", V::FUnknown::iid, V::kResultOk},
      {"IComponentHandler", V::IComponentHandler::iid, V::kResultOk},
      {"IComponentHandler2", V::kIComponentHandler2Iid, V::kNoInterface},
      {"IEditController", V::IEditController::iid, V::kNoInterface},
  };
  for (const auto& c : cases) {
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(h.handler->queryInterface(c.iid.data(), &obj), c.result) << c.name;
    EXPECT_EQ(obj != nullptr, c.result == V::kResultOk) << c.name;
    if (obj != nullptr) static_cast<V::FUnknown*>(obj)->release();
  }
}

// A plug-in that keeps the handler after its instance is gone reaches nothing
// through it: the calls still answer and nothing is queued for a later instance.
TEST(Vst3ParameterEdits, AHandlerKeptPastTheInstanceOnlyTraces) {
  Hosted h("Gain");
  h.handler->addRef();
  V::IComponentHandler* kept = h.handler;
  h.processor.unload();
  EXPECT_EQ(kept->performEdit(0, 0.5), V::kResultOk);
  EXPECT_EQ(kept->restartComponent(V::kReloadComponent), V::kResultOk);
  kept->release();
  ASSERT_TRUE(h.processor.load(hostedBundlePath("Gain"), {}));
  EXPECT_EQ(h.block(), 1.0f);
}

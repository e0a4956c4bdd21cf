// The processor adapter of a hosted plug-in: preparation, loading, the enabled
// switch and the states between them, with the real test bundles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HostLogCapture.h"
#include "BundleJournal.h"
#include "plugins/Vst3Processor.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;
using VELMOR::TEST::TestBlock;

namespace {

float runBlock(Vst3Processor& p, float input = 1.0f, std::int32_t frames = 64) {
  TestBlock block(2, frames, input);
  MidiScheduleEvent on;
  on.status = 0x90;
  on.data1 = 69;
  on.data2 = 127;
  p.processEvents(MidiEventView{&on, 1, 0});
  p.process(block.view());
  return block.samples[0][frames - 1];
}

std::size_t count(const BundleJournal& journal, const std::string& prefix) {
  return journal.linesStarting(prefix).size();
}

}  // namespace

TEST(Vst3Processor, ANewProcessorIsEnabledAndNotPrepared) {
  Vst3Processor p;
  const Vst3ProcessorDiagnostics d = p.diagnostics();
  EXPECT_EQ(d.path, "");
  EXPECT_FALSE(d.prepared);
  EXPECT_FALSE(d.loaded);
  EXPECT_TRUE(d.enabled);
  EXPECT_FALSE(p.isLoaded());
  EXPECT_FALSE(p.rebuild());     // no module
  EXPECT_EQ(runBlock(p), 1.0f);  // nothing to process with: the channel passes
  int width = -1;
  int height = -1;
  EXPECT_FALSE(p.openEditor(nullptr));
  p.resizeEditor(300, 200, width, height);
  // Without a view the outputs keep what the caller put there.
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
  p.setEditorContentScale(2.0);
  p.closeEditor();
  p.flushControllerUpdatesOnUiThread();
}

TEST(Vst3Processor, InvalidPreparationChangesNothing) {
  struct Case {
    double rate;
    std::int32_t block, in, out;
  };
  const Case cases[] = {{0.0, 64, 2, 2},     {-48000.0, 64, 2, 2}, {std::nan(""), 64, 2, 2}, {48000.0, 0, 2, 2},
                        {48000.0, 64, 0, 2}, {48000.0, 64, 2, 0},  {48000.0, -64, 2, 2}};
  for (const auto& c : cases) {
    Vst3Processor p;
    EXPECT_FALSE(p.prepare(c.rate, c.block, c.in, c.out)) << c.rate << " " << c.block << " " << c.in << " " << c.out;
    EXPECT_FALSE(p.diagnostics().prepared);
    // A load then leaves only the module: no instance without settings.
    EXPECT_TRUE(p.load(hostedBundlePath("Gain"), {}));
    EXPECT_FALSE(p.isLoaded());
    EXPECT_EQ(p.diagnostics().path, hostedBundlePath("Gain"));
    EXPECT_TRUE(p.rebuild());  // a module but no settings: nothing to do
    EXPECT_FALSE(p.isLoaded());
    p.unload();
  }
  // An invalid preparation after a valid one keeps the valid one.
  Vst3Processor p;
  ASSERT_TRUE(p.prepare(44100.0, 128, 2, 2));
  EXPECT_FALSE(p.prepare(0.0, 64, 2, 2));
  EXPECT_EQ(p.diagnostics().sampleRate, 44100.0);
  EXPECT_EQ(p.diagnostics().maxBlockSize, 128);
}

TEST(Vst3Processor, LoadOutcomes) {
  struct Case {
    const char* name;
    std::string path;
    bool prepared;
    bool result;
    bool loaded;
    int stageCalls;
    std::string pathAfter;
    const char* lastError;
  };
  const std::string gain = hostedBundlePath("Gain");
  const Case cases[] = {
      {"an empty path", "", true, false, false, 0, "", ""},
      // The loader's reason reaches the diagnostics.
      {"a missing module", hostedBundlePath("Missing"), true, false, false, 0, "",
       "cannot read the module's status: No such file or directory"},
      {"a prepared load", gain, true, true, true, 1, gain, ""},
      {"an unprepared load keeps the module only", gain, false, true, false, 1, gain, ""},
      {"an instance that cannot be set up", hostedBundlePath("GainSetupFails"), true, false, false, 1, "",
       "setupProcessing failed"},
  };
  for (const auto& c : cases) {
    Vst3Processor p;
    if (c.prepared) {
      ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
    }
    int stageCalls = 0;
    const bool result = p.load(c.path, [&](Vst3Processor::LoadStage stage) {
      EXPECT_EQ(stage, Vst3Processor::LoadStage::ModuleLoaded);
      ++stageCalls;
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(p.isLoaded(), c.loaded) << c.name;
    EXPECT_EQ(stageCalls, c.stageCalls) << c.name;
    const Vst3ProcessorDiagnostics d = p.diagnostics();
    EXPECT_EQ(d.path, c.pathAfter) << c.name;
    EXPECT_EQ(d.info.lastError, c.lastError) << c.name;
    p.unload();
  }
}

TEST(Vst3Processor, ADisabledProcessorGetsTheTempoButNoAudioOrNotes) {
  BundleJournal journal("Sine");
  Vst3Processor p;
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(hostedBundlePath("Sine"), {}));
  journal.reset();
  p.setEnabled(false);
  p.setTempo(90.0);
  EXPECT_EQ(runBlock(p, 0.5f), 0.5f);
  EXPECT_TRUE(journal.lastBlock().empty());
  EXPECT_EQ(p.diagnostics().info.processCalls, 0u);
  EXPECT_EQ(p.diagnostics().info.midiEventsFed, 0u);
  EXPECT_FALSE(p.diagnostics().enabled);
  EXPECT_TRUE(p.diagnostics().loaded);
  p.setEnabled(true);
  runBlock(p);
  const auto record = journal.lastBlock();
  ASSERT_FALSE(record.empty());
  EXPECT_NE(record[0].find(" events=1 tempo=90.000000 "), std::string::npos) << record[0];
  EXPECT_EQ(p.diagnostics().info.midiEventsFed, 1u);
  p.unload();
}

TEST(Vst3Processor, UnloadThenLoadBuildsWithTheEarlierSettings) {
  BundleJournal sine("Sine");
  Vst3Processor p;
  ASSERT_TRUE(p.prepare(44100.0, 128, 2, 2));
  ASSERT_TRUE(p.load(hostedBundlePath("Gain"), {}));
  p.setEnabled(false);
  p.unload();
  Vst3ProcessorDiagnostics d = p.diagnostics();
  EXPECT_EQ(d.path, "");
  EXPECT_FALSE(d.loaded);
  EXPECT_TRUE(d.prepared);
  EXPECT_EQ(d.sampleRate, 44100.0);
  sine.reset();
  ASSERT_TRUE(p.load(hostedBundlePath("Sine"), {}));
  d = p.diagnostics();
  EXPECT_TRUE(d.loaded);
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.info.plugin, "Velmor Sine");
  EXPECT_EQ(sine.linesStarting("component.setupProcessing"),
            std::vector<std::string>{"component.setupProcessing mode=0 size=0 max=128 rate=44100.000000 -> 0"});
  p.unload();
}

TEST(Vst3Processor, PreparingAgain) {
  struct Case {
    const char* name;
    double rate;
    std::int32_t block;
    bool newInstance;
  };
  const Case cases[] = {
      {"the same settings keep the instance and its parameter values", 48000.0, 64, false},
      {"another rate builds a new instance with the old one's state", 44100.0, 64, true},
      {"another block size builds a new instance with the old one's state", 48000.0, 256, true},
  };
  for (const auto& c : cases) {
    BundleJournal journal("Gain");
    Vst3Processor p;
    ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
    ASSERT_TRUE(p.load(hostedBundlePath("Gain"), {}));
    ASSERT_TRUE(p.instance().installComponentHandler());
    p.instance().componentHandler()->performEdit(0, 0.5);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(runBlock(p), 0.5f);
    journal.reset();
    EXPECT_TRUE(p.prepare(c.rate, c.block, 2, 2)) << c.name;
    EXPECT_TRUE(p.isLoaded()) << c.name;
    EXPECT_EQ(count(journal, "component.initialize"), c.newInstance ? 1u : 0u) << c.name;
    EXPECT_EQ(p.diagnostics().info.processCalls, c.newInstance ? 0u : 3u) << c.name;
    // The user's value is heard either way: the new instance took the old one's state.
    EXPECT_EQ(runBlock(p), 0.5f) << c.name;
    if (c.newInstance) EXPECT_EQ(count(journal, "component.setState 0.500000"), 1u) << c.name;
    p.unload();
  }
}

TEST(Vst3Processor, ResetBuildsANewInstance) {
  BundleJournal journal("Gain");
  Vst3Processor p;
  ASSERT_TRUE(p.prepare(48000.0, 64, 2, 2));
  ASSERT_TRUE(p.load(hostedBundlePath("Gain"), {}));
  runBlock(p);
  journal.reset();
  EXPECT_TRUE(p.rebuild());
  EXPECT_TRUE(p.isLoaded());
  EXPECT_EQ(count(journal, "component.terminate"), 1u);
  EXPECT_EQ(count(journal, "component.initialize"), 1u);
  EXPECT_EQ(p.diagnostics().info.processCalls, 0u);
  p.unload();
  EXPECT_FALSE(p.rebuild());
}

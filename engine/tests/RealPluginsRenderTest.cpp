// Plug-ins built by their makers' own toolkits, hosted in a channel's chain and
// rendered offline through the engine's playback core as the device callback
// drives it: each one loads, sounds as its kind says, and unloads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

#include "HostLogCapture.h"
#include "PlaybackFixture.h"
#include "ScheduledEvents.h"
#include "SignalMeasure.h"
#include "SpectrumPeak.h"
#include "audio/instruments/SoundFontInstrumentProcessor.h"
#include "plugins/Vst3Processor.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::OfflineEngine;
using VELMOR::TEST::ScheduledEvents;

#ifdef VELMOR_SANITIZED
// The DISTRHO bundles keep one reference to the host context each load gives
// them and never hand it back, not even at module exit (the toolkit's own
// bundles here release theirs, and leave nothing behind). The host's own
// contexts stay checked in every other test program.
extern "C" const char* __lsan_default_suppressions() { return "leak:AUDIO_PROCESSING::createVst3HostContext\n"; }
#endif

namespace {

constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 256;

std::filesystem::path realBundles() { return std::filesystem::path(VELMOR_SOURCE_DIR) / "../shared/testdata/plugins"; }

#define SKIP_WITHOUT_REAL_BUNDLES() \
  if (!std::filesystem::exists(realBundles())) GTEST_SKIP() << "../shared/testdata/plugins is absent"

// The channel's own sound for the effects: a 440 Hz sine at 0.5, from `onset` on.
class ToneSource final : public PluginProcessorIface {
 public:
  explicit ToneSource(std::int64_t onset = 0, std::int64_t length = INT64_MAX) : onset_(onset), length_(length) {}
  void process(const AudioBufferView& buffer) override {
    for (std::int32_t i = 0; i < buffer.frameCount(); ++i, ++frame_) {
      const bool on = frame_ >= onset_ && frame_ - onset_ < length_;
      const float v = on ? 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * frame_ / kRate)) : 0.0f;
      for (std::int32_t c = 0; c < buffer.channelCount(); ++c) {
        if (float* s = buffer.channel(c)) s[i] = v;
      }
    }
  }
  void processEvents(const MidiEventView&) override {}
  void setTempo(double) override {}
  bool prepare(double, std::int32_t, std::int32_t, std::int32_t) override { return true; }
  void reset() override {}
  bool isLoaded() const override { return true; }

 private:
  std::int64_t onset_;
  std::int64_t length_;
  std::int64_t frame_ = 0;
};

Vst3Processor* realPlugin(const std::string& bundle) {
  auto* p = new Vst3Processor;
  EXPECT_TRUE(p->prepare(kRate, kBlock, 2, 2));
  EXPECT_TRUE(p->load((realBundles() / (bundle + ".vst3")).string(), {}))
      << bundle << ": " << p->instance().info().lastError;
  return p;
}

// One class of a module, by its id.
Vst3Processor* realPluginClass(const std::string& bundle, const std::string& classId) {
  auto* p = new Vst3Processor;
  EXPECT_TRUE(p->prepare(kRate, kBlock, 2, 2));
  EXPECT_TRUE(p->load((realBundles() / (bundle + ".vst3")).string(), {}, classId))
      << bundle << " " << classId << ": " << p->instance().info().lastError;
  return p;
}

ProcessorIface* builtinInstrument() {
  auto* instrument = new SoundFontInstrumentProcessor;
  EXPECT_TRUE(instrument->prepare(kRate, kBlock, 2, 2));
  EXPECT_TRUE(instrument->load("missing-folder/gm/sonivox.sf2#0"));  // the embedded bank
  return instrument;
}

// A tab-track channel with `chain`, note 69 held from 0.1 s to 0.6 s, `seconds` rendered while playing.
std::vector<float> render(const std::vector<ProcessorIface*>& chain, double seconds) {
  OfflineEngine e;
  e.client.masterCalibrationTrim.store(1.0f);
  ScheduledEvents events;
  e.client.setBlockEventSource(&events);
  const std::uint32_t id = e.addTabTrack(chain.front());
  for (std::size_t i = 1; i < chain.size(); ++i) e.attach(id, chain[i]);
  events.add(4800, id, 0x90, 69, 100);
  events.add(28800, id, 0x80, 69, 0);
  e.transport.pushCommand(TransportCommand::play(0));
  // Whole blocks up to at least `seconds`: a window the checks read must lie in the render.
  const int blocks = static_cast<int>(std::ceil(seconds * kRate / kBlock));
  std::vector<float> left = e.render(blocks, kBlock);
  for (ProcessorIface* p : chain) {
    if (auto* hosted = dynamic_cast<Vst3Processor*>(p)) {
      EXPECT_EQ(hosted->instance().info().processErrors, 0u);
      EXPECT_TRUE(hosted->unload());
    }
  }
  return left;
}

// A window past the render's end would read the vector's spare capacity: what
// the heap held there, a level of any size.
double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
  if (from >= to || to > x.size()) {
    ADD_FAILURE() << "window [" << from << ", " << to << ") outside the " << x.size() << " rendered frames";
    return std::nan("");
  }
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

std::size_t firstAbove(const std::vector<float>& x, float level) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > level) return i;
  }
  return x.size();
}

}  // namespace

// Effects on a steady tone: the level they leave, against the tone alone.
TEST(RealPlugins, EffectsScaleOrPassTheTone) {
  SKIP_WITHOUT_REAL_BUNDLES();
  struct Case {
    const char* bundle;
    int param;  // -1: left at its default
    double value;
    double ratio;
  };
  const Case cases[] = {
      // Its processor starts at unity, whatever default its controller names.
      {"again", -1, 0.0, 1.0},        {"again", 0, 0.5, 0.5},
      {"again", 0, 0.25, 0.25},       {"again-sample-accurate", 1, 0.5, 0.5},
      {"d_parameters", -1, 0.0, 1.0}, {"d_info", -1, 0.0, 1.0},
      {"d_states", -1, 0.0, 1.0},     {"host-checker", -1, 0.0, 1.0},
  };
  const std::vector<float> dry = render({new ToneSource}, 1.0);
  const double dryLevel = rmsOf(dry, 24000, 48000);
  ASSERT_GT(dryLevel, 0.2);
  for (const Case& c : cases) {
    Vst3Processor* plugin = realPlugin(c.bundle);
    if (c.param >= 0) {
      ASSERT_TRUE(plugin->instance().installComponentHandler()) << c.bundle;
      plugin->instance().componentHandler()->performEdit(static_cast<VELMOR::VST3::ParamID>(c.param), c.value);
    }
    const std::vector<float> wet = render({new ToneSource, plugin}, 1.0);
    EXPECT_NEAR(rmsOf(wet, 24000, 48000) / dryLevel, c.ratio, 0.01) << c.bundle << " param " << c.param;
  }
}

TEST(RealPlugins, TheDelayAnswersOneSecondLater) {
  SKIP_WITHOUT_REAL_BUNDLES();
  // A 50 ms burst at 0.2 s; the delay's default is one second.
  const std::vector<float> out = render({new ToneSource(9600, 2400), realPlugin("adelay")}, 2.0);
  const std::size_t echo = firstAbove(std::vector<float>(out.begin() + 24000, out.end()), 0.05f) + 24000;
  EXPECT_NEAR(static_cast<double>(echo) / kRate, 1.2, 0.01);
}

// Instruments and a MIDI effect before the built-in instrument: note 69 sounds at 440 Hz.
TEST(RealPlugins, NotesSoundAtTheirPitch) {
  SKIP_WITHOUT_REAL_BUNDLES();
  struct Case {
    const char* name;
    std::vector<ProcessorIface*> (*chain)();
  };
  const Case cases[] = {
      {"note-expression-synth", [] { return std::vector<ProcessorIface*>{realPlugin("note-expression-synth")}; }},
      {"d_sendNote", [] { return std::vector<ProcessorIface*>{realPlugin("d_sendNote")}; }},
      // The MIDI effect keeps the channel: the instrument after it gets its notes.
      {"d_midiThrough",
       [] {
         return std::vector<ProcessorIface*>{realPlugin("d_midiThrough"), builtinInstrument()};
       }},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = render(c.chain(), 0.8);
    const float peak = VELMOR::TEST::peakIn(out, 9600, 24000);
    ASSERT_GT(peak, 0.01f) << c.name << " is silent";
    const double frequency = VELMOR::TEST::spectrumPeakFrequency(out, 9600, 8192, kRate);
    EXPECT_LT(std::fabs(VELMOR::TEST::centsBetween(frequency, 440.0)), 50.0) << c.name << ": " << frequency;
  }
}

// A MIDI effect alone has no audio of its own: the channel's sound passes by it.
TEST(RealPlugins, AMidiEffectLeavesTheChannelsAudio) {
  SKIP_WITHOUT_REAL_BUNDLES();
  Vst3Processor* through = realPlugin("d_midiThrough");
  EXPECT_TRUE(through->isMidiEffect());
  const auto layout = through->instance().processingLayout();
  EXPECT_EQ(layout.activeInputBusCount, 0);
  EXPECT_EQ(layout.activeOutputBusCount, 0);
  const std::vector<float> dry = render({new ToneSource}, 0.5);
  const std::vector<float> wet = render({new ToneSource, through}, 0.5);
  ASSERT_EQ(wet.size(), dry.size());
  for (std::size_t i = 0; i < wet.size(); ++i) ASSERT_EQ(wet[i], dry[i]) << "sample " << i;
}

// The toolkit's host checker, loaded, played and unloaded: what it reports to its
// controller over the connection (through the host's proxies) names no fault of
// the host. Its first 94 report numbers are the faults (call order, threads,
// buffers, events, parameter changes, process data); the rest note features.
TEST(RealPlugins, TheHostCheckerFindsNoFault) {
  SKIP_WITHOUT_REAL_BUNDLES();
  constexpr long kFirstFeatureReport = 94;
  VELMOR::TEST::HostLogCapture log;
  Vst3Processor* checker = realPlugin("host-checker");
  render({new ToneSource, checker}, 0.5);  // the engine frees the plug-in with the channel
  int logEvents = 0;
  for (const auto& record : log.records()) {
    const std::string line = record.dump();
    const auto at = line.find("id=LogEvent, ID=");
    if (at == std::string::npos) continue;
    ++logEvents;
    const long id = std::stol(line.substr(at + 16));
    EXPECT_GE(id, kFirstFeatureReport) << line;
  }
  // It reports at each activation and deactivation, so the proxies carried messages.
  EXPECT_GT(logEvents, 0);
}

// The host's information plug-in reports what its process context held as output
// parameters; read back through its controller they are the transport's: the
// block's frame, playing or not, bar and beat through a tempo map whose second
// tempo holds at the block, the sample rate and block size it was set up with.
TEST(RealPlugins, TheProcessContextCarriesTheTransport) {
  SKIP_WITHOUT_REAL_BUNDLES();
  Vst3Processor* info = realPlugin("d_info");
  OfflineEngine e;
  // 120 bpm for the first bar, 90 from the second on (960 ticks a quarter).
  const std::uint64_t ticks[] = {0, 4 * 960};
  const std::uint32_t tempos[] = {120000, 90000};
  ASSERT_TRUE(e.transport.loadTempoMap(48000, 960, ticks, tempos, 2));
  const std::uint32_t id = e.addTabTrack(new ToneSource);
  e.attach(id, info);
  // Bar 2 starts at 2 s; two and a half quarters of 90 bpm on is beat 3 and a half.
  constexpr std::int64_t kStart = 96000 + 80000;
  e.transport.pushCommand(TransportCommand::seek(kStart));
  e.transport.pushCommand(TransportCommand::play(0));
  auto readings = [&] {
    std::map<std::string, double> values;
    for (const auto& r : info->instance().readParameters()) values[r.title] = r.plain;
    return values;
  };
  constexpr int kPlayed = 10;
  for (int b = 0; b < kPlayed; ++b) {
    e.block(kBlock);
    info->instance().flushControllerUpdatesOnUiThread();
  }
  // What the last block's context said.
  const std::int64_t lastBlock = kStart + (kPlayed - 1) * kBlock;
  const double quarters = 4.0 + static_cast<double>(lastBlock - 96000) / kRate * 90.0 / 60.0;
  const double beatInBar = quarters - 4.0;  // bar 2 runs from quarter 4 to 8
  std::map<std::string, double> playing = readings();
  EXPECT_EQ(playing["Sample Rate"], kRate);
  EXPECT_EQ(playing["BufferSize"], kBlock);
  EXPECT_EQ(playing["TimePlaying"], 1.0);
  EXPECT_EQ(playing["TimeFrame"], static_cast<double>(lastBlock));
  EXPECT_EQ(playing["TimeValidBBT"], 1.0);
  EXPECT_EQ(playing["TimeBar"], 2.0);
  EXPECT_EQ(playing["TimeBeat"], std::floor(beatInBar) + 1.0);
  // A tick is 1/1920 of a beat there; the map counts 960ths of a quarter.
  EXPECT_NEAR(playing["TimeTick"], (beatInBar - std::floor(beatInBar)) * 1920.0, 3.0);
  EXPECT_EQ(playing["TimeBeatsPerBar"], 4.0);
  EXPECT_EQ(playing["TimeBeatType"], 4.0);
  EXPECT_EQ(playing["TimeBeatsPerMinute"], 90.0);

  // Paused, the context says so and keeps the place the transport stopped at.
  e.transport.pushCommand(TransportCommand::pause());
  for (int b = 0; b < 4; ++b) {
    e.block(kBlock);
    info->instance().flushControllerUpdatesOnUiThread();
  }
  std::map<std::string, double> paused = readings();
  EXPECT_EQ(paused["TimePlaying"], 0.0);
  EXPECT_EQ(paused["TimeFrame"], static_cast<double>(kStart + kPlayed * kBlock));
  EXPECT_EQ(info->instance().info().processErrors, 0u);
  EXPECT_TRUE(info->unload());
}

// The classes of each module with several, hosted one after the other and then
// again in the opposite order, each unloaded before the next loads (so the
// module's exit and entry run between them): each time it is the class asked
// for, and it sounds as its kind says.
TEST(RealPlugins, TheClassesOfOneModuleLoadInTurn) {
  SKIP_WITHOUT_REAL_BUNDLES();
  enum class Heard { unity, silent, pitch };
  struct Case {
    const char* bundle;
    const char* classId;
    const char* name;
    Heard heard;
  };
  const Case cases[] = {
      {"note-expression-synth", "41466D9BB0654576B641098F686371B3", "Note Expression Synth With UI", Heard::pitch},
      {"note-expression-synth", "6EE65CD1B83A4AF480AA7929AEA6B8A0", "Note Expression Synth", Heard::pitch},
      {"again", "84E8DE5F92554F5396FAE4133C935A18", "AGain VST3", Heard::unity},
      {"again", "41347FD6FED64094AFBB12B7DBA1D441", "AGain SideChain VST3", Heard::unity},
      // Its gain starts at 0.
      {"again-sample-accurate", "C18D3C1E719E4E29924D3ECAA5E4DA18", "AGain Sample Accurate", Heard::silent},
      {"again-sample-accurate", "CC48BF25529043DA80223510FFE8BD02", "Advanced Tutorial", Heard::unity},
  };
  const std::vector<float> dry = render({new ToneSource}, 1.0);
  const double dryLevel = rmsOf(dry, 24000, 48000);
  std::vector<const Case*> order;
  for (const Case& c : cases) order.push_back(&c);
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) order.push_back(&*it);
  for (const Case* c : order) {
    SCOPED_TRACE(c->name);
    Vst3Processor* plugin = realPluginClass(c->bundle, c->classId);
    EXPECT_EQ(plugin->instance().info().plugin, c->name);
    EXPECT_EQ(plugin->instance().info().classId, c->classId);
    if (c->heard == Heard::pitch) {
      const std::vector<float> out = render({plugin}, 0.8);
      ASSERT_GT(VELMOR::TEST::peakIn(out, 9600, 24000), 0.01f) << "silent";
      const double frequency = VELMOR::TEST::spectrumPeakFrequency(out, 9600, 8192, kRate);
      EXPECT_LT(std::fabs(VELMOR::TEST::centsBetween(frequency, 440.0)), 50.0) << frequency;
      continue;
    }
    const std::vector<float> wet = render({new ToneSource, plugin}, 1.0);
    EXPECT_NEAR(rmsOf(wet, 24000, 48000) / dryLevel, c->heard == Heard::unity ? 1.0 : 0.0, 0.01);
  }
}

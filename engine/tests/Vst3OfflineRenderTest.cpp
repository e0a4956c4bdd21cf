// Hosted plug-ins in a channel's chain, rendered offline through the engine's
// playback core as the device callback drives it: a C-major scale from the
// instrument bundle through the gain effect into a WAV file, and the built-in
// SoundFont instrument through the effect disabled, failing and edited.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/instruments/SoundFontInstrumentProcessor.h"
#include "HostLogCapture.h"
#include "BundleJournal.h"
#include "PlaybackFixture.h"
#include "plugins/Vst3Processor.h"
#include "ScheduledEvents.h"
#include "SignalMeasure.h"
#include "SpectrumPeak.h"
#include "TempDir.h"
#include "asio/Wav.h"

using namespace AUDIO_PROCESSING;
using VELMOR::TEST::BundleJournal;
using VELMOR::TEST::hostedBundlePath;
using VELMOR::TEST::OfflineEngine;
using VELMOR::TEST::ScheduledEvents;

namespace {

constexpr std::int32_t kBlock = 64;
constexpr int kBlocks = 1600;
constexpr std::uint8_t kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};

// Where note i of the scale starts: a quarter second apart, at a different
// place in its block each time.
std::int64_t noteStart(std::size_t i) { return 2000 + static_cast<std::int64_t>(i) * 12037; }
constexpr std::int64_t kNoteLength = 10000;

Vst3Processor* hostedProcessor(const std::string& bundle, double gain = 1.0) {
  auto* p = new Vst3Processor;
  EXPECT_TRUE(p->prepare(48000.0, kBlock, 2, 2));
  EXPECT_TRUE(p->load(hostedBundlePath(bundle), {})) << bundle;
  if (gain != 1.0) {
    // As the plug-in's editor would: through the handler its controller was given.
    EXPECT_TRUE(p->instance().installComponentHandler());
    p->instance().componentHandler()->performEdit(0, gain);
  }
  return p;
}

ProcessorIface* builtinInstrument() {
  auto* instrument = new SoundFontInstrumentProcessor;
  EXPECT_TRUE(instrument->prepare(48000.0, kBlock, 2, 2));
  EXPECT_TRUE(instrument->load("missing-folder/gm/sonivox.sf2#0"));  // the embedded bank
  return instrument;
}

// A tab-track channel with `chain`, the scale scheduled on it, rendered block by
// block; `beforeBlock` runs before each block (as another thread would act between
// them), `afterRender` once the last block is done, before the plug-ins are unloaded.
struct Render {
  std::vector<float> left;
  std::vector<float> right;
};
Render render(const std::vector<ProcessorIface*>& chain, const std::function<void(int)>& beforeBlock = {},
              const std::function<void()>& afterRender = {}) {
  OfflineEngine e;
  e.client.outputLimiter.store(false);  // renders are compared by their exact gains
  ScheduledEvents events;
  e.client.setBlockEventSource(&events);
  const std::uint32_t id = e.addTabTrack(chain.front());
  for (std::size_t i = 1; i < chain.size(); ++i) e.attach(id, chain[i]);
  for (std::size_t i = 0; i < std::size(kScale); ++i) {
    events.add(noteStart(i), id, 0x90, kScale[i], 100);
    events.add(noteStart(i) + kNoteLength, id, 0x80, kScale[i], 0);
  }
  e.transport.pushCommand(TransportCommand::play(0));
  Render out;
  for (int b = 0; b < kBlocks; ++b) {
    if (beforeBlock) beforeBlock(b);
    e.block(kBlock);
    out.left.insert(out.left.end(), e.left.begin(), e.left.end());
    out.right.insert(out.right.end(), e.right.begin(), e.right.end());
  }
  if (afterRender) afterRender();
  // Plug-ins are torn down by their owner before the processors go with the channel.
  for (ProcessorIface* p : chain) {
    if (auto* hosted = dynamic_cast<Vst3Processor*>(p)) hosted->unload();
  }
  return out;
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

double levelDifferenceDb(const std::vector<float>& x, const std::vector<float>& reference) {
  return 20.0 * std::log10(rms(x) / rms(reference));
}

// Every sample of `x` is exactly `factor` times the reference's, from `from` on.
::testing::AssertionResult scaledExactly(const std::vector<float>& x, const std::vector<float>& reference, float factor,
                                         std::size_t from = 0, std::size_t to = SIZE_MAX) {
  if (x.size() != reference.size()) return ::testing::AssertionFailure() << "lengths differ";
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
    if (x[i] != reference[i] * factor) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << x[i] << " vs " << reference[i] << " x " << factor;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Vst3OfflineRender, AScaleFromTheInstrumentBundleThroughTheGainEffect) {
  BundleJournal sine("Sine");
  BundleJournal gain("Gain");
  const Render alone = render({hostedProcessor("Sine")});
  const Render chained = render({hostedProcessor("Sine"), hostedProcessor("Gain", 0.5)});

  VELMOR::TEST::TempDir dir;
  const std::string wav = dir.file("scale.wav");
  {
    VELMOR::ASIO::WavWriter writer;
    ASSERT_TRUE(writer.open(wav, 2, 48000, VELMOR::ASIO::WavWriter::Format::Float32));
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < chained.left.size(); ++i) {
      interleaved.push_back(chained.left[i]);
      interleaved.push_back(chained.right[i]);
    }
    writer.write(interleaved.data(), chained.left.size());
  }
  VELMOR::ASIO::WavData data;
  std::string error;
  ASSERT_TRUE(VELMOR::ASIO::readWav(wav, data, error)) << error;
  ASSERT_EQ(data.frames(), chained.left.size());
  std::vector<float> left(data.frames());
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = data.samples[2 * i];

  for (std::size_t n = 0; n < std::size(kScale); ++n) {
    const auto start = static_cast<std::size_t>(noteStart(n));
    const double frequency = VELMOR::TEST::spectrumPeakFrequency(left, start + 500, 8192, 48000.0);
    EXPECT_NEAR(VELMOR::TEST::centsBetween(frequency, VELMOR::TEST::keyFrequency(kScale[n])), 0.0, 5.0)
        << "key " << int(kScale[n]) << ": " << frequency << " Hz";
    // Silent up to the scheduled sample (the sine starts at phase 0 there), sounding right after it.
    std::size_t onset = start - 1000;
    while (onset < left.size() && left[onset] == 0.0f) ++onset;
    EXPECT_GE(onset, start) << "key " << int(kScale[n]);
    EXPECT_LE(onset, start + 1) << "key " << int(kScale[n]);
  }
  EXPECT_NEAR(levelDifferenceDb(chained.left, alone.left), -6.02, 0.01);
  EXPECT_TRUE(scaledExactly(chained.left, alone.left, 0.5f));
  EXPECT_TRUE(scaledExactly(chained.right, alone.right, 0.5f));
}

TEST(Vst3OfflineRender, TheBuiltinInstrumentThroughTheEffect) {
  BundleJournal gain("Gain");
  BundleJournal failing("GainProcessFails");
  const Render reference = render({builtinInstrument()});
  ASSERT_GT(rms(reference.left), 0.001);

  struct Case {
    const char* name;
    const char* bundle;
    double gain;
    bool enabled;
    float factor;
    std::uint64_t errors;
  };
  const Case cases[] = {
      {"the effect at 0.5 is 6 dB quieter", "Gain", 0.5, true, 0.5f, 0},
      {"a disabled effect passes the instrument bit for bit", "Gain", 0.5, false, 1.0f, 0},
      {"an effect whose process fails passes it too, counting each block", "GainProcessFails", 1.0, true, 1.0f,
       kBlocks},
  };
  for (const auto& c : cases) {
    Vst3Processor* effect = hostedProcessor(c.bundle, c.gain);
    effect->setEnabled(c.enabled);
    std::uint64_t errors = 0;
    const Render r =
        render({builtinInstrument(), effect}, {}, [&] { errors = effect->diagnostics().info.processErrors; });
    EXPECT_TRUE(scaledExactly(r.left, reference.left, c.factor)) << c.name;
    EXPECT_TRUE(scaledExactly(r.right, reference.right, c.factor)) << c.name;
    if (c.factor != 1.0f) {
      EXPECT_NEAR(levelDifferenceDb(r.left, reference.left), -6.02, 0.01) << c.name;
    }
    EXPECT_EQ(errors, c.errors) << c.name;
  }
}

TEST(Vst3OfflineRender, AnEditorEditChangesTheLevelFromTheNextBlock) {
  BundleJournal gain("Gain");
  const Render reference = render({builtinInstrument()});
  Vst3Processor* effect = hostedProcessor("Gain");
  ASSERT_TRUE(effect->instance().installComponentHandler());
  constexpr int kEditBlock = 700;
  const Render r = render({builtinInstrument(), effect}, [&](int b) {
    if (b == kEditBlock) effect->instance().componentHandler()->performEdit(0, 0.5);
  });
  const std::size_t edge = static_cast<std::size_t>(kEditBlock) * kBlock;
  EXPECT_TRUE(scaledExactly(r.left, reference.left, 1.0f, 0, edge));
  EXPECT_TRUE(scaledExactly(r.left, reference.left, 0.5f, edge));
  EXPECT_GT(rms(std::vector<float>(reference.left.begin() + static_cast<std::ptrdiff_t>(edge), reference.left.end())),
            0.001);
}

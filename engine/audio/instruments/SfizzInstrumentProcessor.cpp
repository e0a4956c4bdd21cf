#include "audio/instruments/SfizzInstrumentProcessor.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "audio/instruments/ArticulationMap.h"
#include "audio/instruments/InstrumentPeak.h"
#include "sfz/SfzPlayer.h"

namespace AUDIO_PROCESSING {

struct SfizzInstrumentProcessor::State {
  std::unique_ptr<VELMOR::SFZ::SfzPlayer> engine;
  std::string path;
  ArticulationMap articulationMap;
  // Changes only in load, which runs before the processor reaches the audio thread.
  bool loaded = false;
  std::atomic<std::uint8_t> currentArticulation{0};
  std::atomic<float> peakCh0{0.0f};
  std::atomic<float> peakCh1{0.0f};
  std::atomic<std::uint64_t> noteOnsFed{0};
  std::atomic<std::uint64_t> pitchBendEventsFed{0};
  std::atomic<std::uint64_t> ccEventsFed{0};
  std::atomic<std::uint64_t> articulationSwitchesFed{0};
  std::int32_t regionCount = 0;
  std::uint64_t preloadedSampleCount = 0;
  std::uint64_t unrecognisedOpcodeCount = 0;
  std::string firstUnknownOpcode;

  void ensureEngine() {
    if (!engine) engine = std::make_unique<VELMOR::SFZ::SfzPlayer>();
  }

  // Sends the actions of the articulation a note asks for, unless already there.
  // A note whose articulation the map does not know plays as `normal`.
  void switchArticulation(std::uint8_t requested, int delay) {
    const std::uint8_t target = articulationMap.articulationEntry(requested).count > 0 ? requested : 0;
    if (target == currentArticulation.load(std::memory_order_relaxed)) return;
    const ArticulationEntry& entry = articulationMap.articulationEntry(target);
    if (entry.count == 0) return;  // no `normal` line: stay in the last articulation
    for (std::uint8_t i = 0; i < entry.count; ++i) {
      const ArticulationAction& action = entry.actions[i];
      if (action.kind == ArticulationAction::KeyswitchNote) {
        engine->noteOn(delay, action.number, 127);
        engine->noteOff(delay, action.number, 0);
      } else {
        engine->cc(delay, action.number, action.value);
      }
    }
    currentArticulation.store(target, std::memory_order_relaxed);
    articulationSwitchesFed.fetch_add(1, std::memory_order_relaxed);
  }
};

SfizzInstrumentProcessor::SfizzInstrumentProcessor() : state_(std::make_unique<State>()) {}
SfizzInstrumentProcessor::~SfizzInstrumentProcessor() = default;

bool SfizzInstrumentProcessor::prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t,
                                       std::int32_t outputChannels) {
  if (!(sampleRate > 0.0) || maxBlockFrames < 1 || outputChannels < 1) return false;
  State& s = *state_;
  s.ensureEngine();
  // Sounding voices keep the pitch step of the rate they started at: at a new
  // rate they would play out of tune until they end.
  if (s.engine->sampleRate() != static_cast<float>(sampleRate)) s.engine->allSoundOff();
  s.engine->setSampleRate(static_cast<float>(sampleRate));
  s.engine->setSamplesPerBlock(maxBlockFrames);
  return true;
}

bool SfizzInstrumentProcessor::load(const std::string& path) {
  State& s = *state_;
  s.ensureEngine();
  s.loaded = s.engine->loadSfzFile(path);
  s.path = s.loaded ? path : std::string();
  s.articulationMap.clearArticulationMap();
  s.currentArticulation.store(0, std::memory_order_relaxed);
  s.regionCount = 0;
  s.preloadedSampleCount = 0;
  s.unrecognisedOpcodeCount = 0;
  s.firstUnknownOpcode.clear();
  if (s.loaded) {
    s.articulationMap.loadArticulationMap(path);
    s.regionCount = s.engine->regionCount();
    s.preloadedSampleCount = s.engine->preloadedSampleCount();
    const auto& unknown = s.engine->unknownOpcodes();
    s.unrecognisedOpcodeCount = unknown.size();
    if (!unknown.empty()) s.firstUnknownOpcode = unknown.front();
  }
  return s.loaded;
}

void SfizzInstrumentProcessor::process(const AudioBufferView& buffer) {
  State& s = *state_;
  if (!s.loaded || !s.engine) return;
  const std::int32_t frames = buffer.frameCount();
  float* left = buffer.channel(0);
  if (frames < 1 || left == nullptr) return;
  float* right = buffer.channelCount() >= 2 ? buffer.channel(1) : left;
  if (right == nullptr) right = left;
  s.engine->renderBlock(left, right, frames);
  s.peakCh0.store(measurePeak(left, frames), std::memory_order_relaxed);
  s.peakCh1.store(measurePeak(right, frames), std::memory_order_relaxed);
}

void SfizzInstrumentProcessor::processEvents(const MidiEventView& events) {
  State& s = *state_;
  if (!s.loaded || !s.engine || events.count == 0 || events.events == nullptr) return;
  for (std::uint32_t i = 0; i < events.count; ++i) {
    const MidiScheduleEvent& e = events.events[i];
    if (e.flags != 0) continue;
    const std::int64_t offset = e.samplePosition - events.blockStartSample;
    if (offset < 0) continue;
    const int delay = static_cast<int>(std::min<std::int64_t>(offset, INT_MAX));
    switch (e.status & 0xF0) {
      case 0x80: s.engine->noteOff(delay, e.data1, e.data2); break;
      case 0x90:
        if (e.data2 == 0) {
          s.engine->noteOff(delay, e.data1, 0);
          break;
        }
        s.switchArticulation(e.articulation, delay);
        s.engine->noteOn(delay, e.data1, e.data2);
        s.noteOnsFed.fetch_add(1, std::memory_order_relaxed);
        break;
      case 0xA0: s.engine->polyAftertouch(delay, e.data1, e.data2); break;
      case 0xB0:
        s.engine->cc(delay, e.data1, e.data2);
        s.ccEventsFed.fetch_add(1, std::memory_order_relaxed);
        break;
      case 0xD0: s.engine->channelAftertouch(delay, e.data1); break;
      case 0xE0:
        s.engine->pitchWheel(delay, e.data2 * 128 + e.data1 - 8192);
        s.pitchBendEventsFed.fetch_add(1, std::memory_order_relaxed);
        break;
      default: break;  // program changes, system messages and stray data bytes
    }
  }
}

void SfizzInstrumentProcessor::setTempo(double) {}

void SfizzInstrumentProcessor::reset() {
  if (state_->engine) state_->engine->allSoundOff();
}

bool SfizzInstrumentProcessor::isLoaded() const { return state_->loaded; }
const std::string& SfizzInstrumentProcessor::path() const { return state_->path; }
std::int32_t SfizzInstrumentProcessor::activeVoiceCount() const {
  return state_->engine ? state_->engine->activeVoices() : 0;
}
float SfizzInstrumentProcessor::outputPeakCh0() const { return state_->peakCh0.load(std::memory_order_relaxed); }
float SfizzInstrumentProcessor::outputPeakCh1() const { return state_->peakCh1.load(std::memory_order_relaxed); }
std::uint64_t SfizzInstrumentProcessor::noteOnsFed() const { return state_->noteOnsFed.load(); }
std::uint64_t SfizzInstrumentProcessor::pitchBendEventsFed() const { return state_->pitchBendEventsFed.load(); }
std::uint64_t SfizzInstrumentProcessor::ccEventsFed() const { return state_->ccEventsFed.load(); }
std::uint64_t SfizzInstrumentProcessor::articulationSwitchesFed() const {
  return state_->articulationSwitchesFed.load();
}
std::uint8_t SfizzInstrumentProcessor::currentArticulation() const {
  return state_->currentArticulation.load(std::memory_order_relaxed);
}
std::uint64_t SfizzInstrumentProcessor::mappedArticulationCount() const {
  return state_->articulationMap.mappedCount();
}

std::string SfizzInstrumentProcessor::statusJson() const {
  return ",\"regions\":" + std::to_string(state_->regionCount) +
         ",\"preloadedSamples\":" + std::to_string(state_->preloadedSampleCount) +
         ",\"unknownOpcodes\":" + std::to_string(state_->unrecognisedOpcodeCount);
}

const std::string& SfizzInstrumentProcessor::firstUnknownOpcode() const { return state_->firstUnknownOpcode; }

}  // namespace AUDIO_PROCESSING

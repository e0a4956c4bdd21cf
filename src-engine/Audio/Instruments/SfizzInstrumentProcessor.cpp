/*
 * Implements the instrument interface without making any sound. Audio, event and tempo calls do
 * nothing, and the counters and peaks read zero. prepare() still reports success, so only load()
 * and isLoaded() tell a caller that there is no instrument.
 */
#include "Audio/Instruments/SfizzInstrumentProcessor.h"

// Placeholder until the SFZ player lands: every load fails, so the caller
// reports the instrument as not loadable and the channel stays silent.
namespace AUDIO_PROCESSING {

struct SfizzInstrumentProcessor::State {
  std::string path;
  std::string firstUnknownOpcode;
};

SfizzInstrumentProcessor::SfizzInstrumentProcessor() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State type, which this source
// file supplies.
SfizzInstrumentProcessor::~SfizzInstrumentProcessor() = default;

void SfizzInstrumentProcessor::process(const AudioBufferView&) {}
void SfizzInstrumentProcessor::processEvents(const MidiEventView&) {}
void SfizzInstrumentProcessor::setTempo(double) {}
bool SfizzInstrumentProcessor::prepare(double, std::int32_t, std::int32_t, std::int32_t) { return true; }
void SfizzInstrumentProcessor::reset() {}
bool SfizzInstrumentProcessor::isLoaded() const { return false; }
// The requested path is not stored, so path() stays empty after a failed load.
bool SfizzInstrumentProcessor::load(const std::string&) { return false; }
const std::string& SfizzInstrumentProcessor::path() const { return state_->path; }
std::int32_t SfizzInstrumentProcessor::activeVoiceCount() const { return 0; }
float SfizzInstrumentProcessor::outputPeakCh0() const { return 0.0F; }
float SfizzInstrumentProcessor::outputPeakCh1() const { return 0.0F; }
std::uint64_t SfizzInstrumentProcessor::noteOnsFed() const { return 0; }
std::uint64_t SfizzInstrumentProcessor::pitchBendEventsFed() const { return 0; }
std::uint64_t SfizzInstrumentProcessor::ccEventsFed() const { return 0; }
std::uint64_t SfizzInstrumentProcessor::articulationSwitchesFed() const { return 0; }
std::uint8_t SfizzInstrumentProcessor::currentArticulation() const { return 0; }
std::uint64_t SfizzInstrumentProcessor::mappedArticulationCount() const { return 0; }
std::string SfizzInstrumentProcessor::statusJson() const { return {}; }
// The reference points into state_, so it is valid only as long as the processor lives; the same
// holds for path().
const std::string& SfizzInstrumentProcessor::firstUnknownOpcode() const { return state_->firstUnknownOpcode; }

}  // namespace AUDIO_PROCESSING

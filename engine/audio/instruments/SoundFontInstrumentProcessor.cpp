#include "audio/instruments/SoundFontInstrumentProcessor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/instruments/EmbeddedBank.h"
#include "audio/instruments/soundfont/SoundFontBankCache.h"
#include "audio/instruments/soundfont/SoundFontLimits.h"
#include "sfz/SfzFiles.h"

namespace AUDIO_PROCESSING {
namespace {

float measurePeak(const float* samples, std::int32_t frames) {
  float peak = 0.0f;
  for (std::int32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// An event's frame in its block; one before the block plays at its start.
std::int32_t frameInBlock(std::int64_t at, std::int64_t blockStart) {
  if (at <= blockStart) return 0;
  const std::uint64_t distance = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(blockStart);
  return distance > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(distance);
}

// The bank of a file, shared with every other processor playing that same file.
std::shared_ptr<const SoundFontBank> loadFromFile(const std::string& file, std::string& error) {
  const int fd = VELMOR::SFZ::openRegularFile(file, error);
  if (fd < 0) return nullptr;
  // Refused by its size alone: reading a huge (or sparse) file would hold the
  // control thread, and every request behind it, for as long as it takes.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxSoundFontBankBytes) {
    error = "larger than " + std::to_string(kMaxSoundFontBankBytes) + " bytes";
    ::close(fd);
    return nullptr;
  }
  SoundFontBankKey key;
  key.device = static_cast<std::uint64_t>(st.st_dev);
  key.inode = static_cast<std::uint64_t>(st.st_ino);
  key.size = static_cast<std::uint64_t>(st.st_size);
  key.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Decoded only when no processor plays this file already.
  std::shared_ptr<const SoundFontBank> bank = SoundFontBankCache::shared().acquire(
      key,
      [f](std::string& loadError) {
        FileBankStream stream(f);
        return readSoundFontBank(stream, loadError);
      },
      error);
  std::fclose(f);
  if (!bank && error.empty()) error = "not a readable SoundFont 2 bank";
  return bank;
}

std::shared_ptr<const SoundFontBank> loadEmbedded() {
  const EmbeddedBank embedded = loadEmbeddedBank();
  if (embedded.size == 0) return nullptr;
  SoundFontBankKey key;
  key.embedded = true;
  key.size = embedded.size;
  std::string error;
  return SoundFontBankCache::shared().acquire(
      key,
      [&embedded](std::string& loadError) {
        MemoryBankStream stream(embedded.bytes, embedded.size);
        return readSoundFontBank(stream, loadError);
      },
      error);
}

}  // namespace

InstrumentSpecParts splitInstrumentSpec(const std::string& spec) {
  InstrumentSpecParts parts;
  const std::size_t hash = spec.find('#');
  if (hash == std::string::npos) {
    parts.file = spec;
    return parts;
  }
  parts.file = spec.substr(0, hash);
  const std::string selector = spec.substr(hash + 1);
  if (selector.empty()) return parts;
  if (selector == "drums") {
    parts.drums = true;
    parts.program = 0;
    return parts;
  }
  // The C library's reading: leading white space and a sign are accepted; the number
  // must use up the whole selector.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(selector.c_str(), &end, 10);
  if (errno == 0 && end != selector.c_str() && *end == '\0' && value >= 0 && value <= 127) {
    parts.program = static_cast<std::int32_t>(value);
  }
  return parts;
}

bool SoundFontInstrumentProcessor::prepare(double sampleRate, std::int32_t maxBlockFrames, std::int32_t,
                                           std::int32_t outputChannels) {
  if (!(sampleRate > 0.0) || maxBlockFrames < 1 || outputChannels < 1) return false;
  // A sounding voice keeps the pitch step and envelope times of the rate it
  // started at: at a new rate it would play out of tune until it ends.
  if (synth_ && prepared_ && sampleRate != sampleRate_) synth_->channelSoundsOff(0);
  sampleRate_ = sampleRate;
  maxBlockFrames_ = maxBlockFrames;
  renderBuffer_.assign(2 * static_cast<std::size_t>(maxBlockFrames), 0.0f);
  applyOutput();
  prepared_ = true;
  return true;
}

void SoundFontInstrumentProcessor::applyOutput() {
  if (!synth_) return;
  const double rate = sampleRate_ < 2147483647.0 ? sampleRate_ : 2147483647.0;
  synth_->setOutput(static_cast<std::int32_t>(rate), 0.0f);
}

bool SoundFontInstrumentProcessor::load(const std::string& spec) {
  const InstrumentSpecParts parts = splitInstrumentSpec(spec);
  loadError_.clear();
  std::shared_ptr<const SoundFontBank> bank = loadFromFile(parts.file, loadError_);
  bool embedded = false;
  if (!bank && isEmbeddedBankName(parts.file)) {
    bank = loadEmbedded();
    embedded = bank != nullptr;
  }
  if (!bank) return false;
  loadError_.clear();
  std::unique_ptr<SoundFontSynth> synth;
  try {
    synth = std::make_unique<SoundFontSynth>(std::move(bank));
  } catch (const std::bad_alloc&) {
    loadError_ = "not enough memory for the synthesizer";
    return false;
  }
  // The voice table is fixed from here on: a note-on never grows it.
  if (!synth->setVoiceCount(SoundFontLimits::kVoiceCount)) return false;

  synth_ = std::move(synth);
  queued_ = 0;
  controlPhase_ = 0;
  embedded_ = embedded;
  path_ = parts.file;
  program_ = parts.program;
  drums_ = parts.drums;
  presetCount_ = synth_->presetCount();
  if (prepared_) applyOutput();
  synth_->setPresetIndex(0, 0);
  if (program_ >= 0 && !synth_->selectPresetNumber(0, program_, drums_)) synth_->setPresetIndex(0, 0);
  synth_->setPitchRange(0, SoundFontLimits::kProcessorPitchBendRange);
  synth_->setPitchWheel(0, 8192);
  loaded_ = true;
  return true;
}

void SoundFontInstrumentProcessor::processEvents(const MidiEventView& events) {
  if (!loaded_ || !synth_ || events.events == nullptr || events.count == 0) return;
  for (std::uint32_t i = 0; i < events.count; ++i) {
    const MidiScheduleEvent& e = events.events[i];
    if (e.flags != 0) continue;
    switch (e.status & 0xF0) {
      case 0x90:
        if (e.data2 > 0) noteOnsFed_.fetch_add(1, std::memory_order_relaxed);
        break;
      case 0x80: break;
      case 0xB0: ccEventsFed_.fetch_add(1, std::memory_order_relaxed); break;
      case 0xE0: pitchBendEventsFed_.fetch_add(1, std::memory_order_relaxed); break;
      default: continue;  // program changes and aftertouch do not change the preset
    }
    if (queued_ == queue_.size()) {
      // Only a second hand-over before the block renders can fill the queue: the
      // event then plays at the block's start rather than not at all.
      applyEvent(e.status, e.data1, e.data2);
      continue;
    }
    const QueuedEvent queued{frameInBlock(e.samplePosition, events.blockStartSample), e.status, e.data1, e.data2};
    std::size_t at = queued_;
    while (at > 0 && queue_[at - 1].frame > queued.frame) {
      queue_[at] = queue_[at - 1];
      --at;
    }
    queue_[at] = queued;
    ++queued_;
  }
}

void SoundFontInstrumentProcessor::applyEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  switch (status & 0xF0) {
    case 0x80: synth_->channelNoteOff(0, data1); break;
    case 0x90:
      if (data2 > 0) {
        synth_->channelNoteOn(0, data1, static_cast<float>(data2) / 127.0f);
      } else {
        synth_->channelNoteOff(0, data1);
      }
      break;
    case 0xB0: synth_->channelControl(0, data1, data2); break;
    case 0xE0: synth_->setPitchWheel(0, (data2 & 0x7F) * 128 + (data1 & 0x7F)); break;
    default: break;
  }
}

void SoundFontInstrumentProcessor::applyQueuedEvents() {
  for (std::size_t i = 0; i < queued_; ++i) applyEvent(queue_[i].status, queue_[i].data1, queue_[i].data2);
  queued_ = 0;
}

void SoundFontInstrumentProcessor::renderPiece(const AudioBufferView& buffer, std::int32_t offset,
                                               std::int32_t frames) {
  float* left = renderBuffer_.data();
  float* right = left + frames;
  synth_->render(left, frames);
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
  std::memcpy(buffer.channel(0) + offset, left, bytes);
  if (buffer.channelCount() >= 2 && buffer.channel(1) != nullptr) std::memcpy(buffer.channel(1) + offset, right, bytes);
  controlPhase_ = (controlPhase_ + frames) % SoundFontLimits::kControlBlockFrames;
}

void SoundFontInstrumentProcessor::process(const AudioBufferView& buffer) {
  if (!loaded_ || !synth_) return;
  const std::int32_t frames = buffer.frameCount();
  if (frames < 1 || frames > maxBlockFrames_ || buffer.channelCount() < 1 || buffer.channel(0) == nullptr) {
    // Nothing is rendered, but the block's events still change what plays: a
    // lost note-off would hold its note for ever.
    applyQueuedEvents();
    return;
  }
  std::size_t next = 0;
  for (std::int32_t position = 0; position < frames;) {
    while (next < queued_ && queue_[next].frame <= position) {
      applyEvent(queue_[next].status, queue_[next].data1, queue_[next].data2);
      ++next;
    }
    std::int32_t until = std::min(frames, position + SoundFontLimits::kControlBlockFrames - controlPhase_);
    if (next < queued_) until = std::min(until, queue_[next].frame);
    renderPiece(buffer, position, until - position);
    position = until;
  }
  // Events at or past the block's end take effect at its end.
  for (; next < queued_; ++next) applyEvent(queue_[next].status, queue_[next].data1, queue_[next].data2);
  queued_ = 0;
  float* second = buffer.channelCount() >= 2 ? buffer.channel(1) : nullptr;
  const float peak0 = measurePeak(buffer.channel(0), frames);
  peakCh0_.store(peak0, std::memory_order_relaxed);
  peakCh1_.store(second != nullptr ? measurePeak(second, frames) : peak0, std::memory_order_relaxed);
}

void SoundFontInstrumentProcessor::reset() {
  queued_ = 0;  // nothing queued before the reset may start sounding after it
  if (synth_) synth_->channelSoundsOff(0);
}

std::string SoundFontInstrumentProcessor::statusJson() const {
  return ",\"presets\":" + std::to_string(presetCount_) + ",\"program\":" + std::to_string(program_) +
         ",\"drums\":" + (drums_ ? "true" : "false") + ",\"embedded\":" + (embedded_ ? "true" : "false");
}

}  // namespace AUDIO_PROCESSING

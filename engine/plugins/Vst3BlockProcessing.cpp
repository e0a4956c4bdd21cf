// The audio-thread side of an instance: a block's note events into the event
// list, the channel's audio through the plug-in and back, the editor's edits in
// and the processor's changes out. Nothing here allocates, locks, calls the
// system or logs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/devices/DeviceTypes.h"
#include "audio/instruments/ProcessorIface.h"
#include "plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint64_t kAllChannelsSilent = ~0ULL;

float peakOf(const float* samples, std::int32_t frames) {
  float peak = 0.0f;
  for (std::int32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// The VST3 note event of a schedule event, or false for anything that is no note.
bool noteEventOf(const MidiScheduleEvent& in, int32 offset, Event& out) {
  const std::uint8_t kind = in.status & 0xF0;
  const bool on = kind == kNoteOn && in.data2 > 0;
  const bool off = kind == kNoteOff || (kind == kNoteOn && in.data2 == 0);
  if (!on && !off) return false;
  out = Event{};
  out.busIndex = 0;
  out.sampleOffset = offset;
  out.ppqPosition = 0.0;
  out.flags = Event::kIsLive;
  const float velocity = static_cast<float>(in.data2) / 127.0f;
  if (on) {
    out.type = Event::kNoteOnEvent;
    out.noteOn = NoteOnEvent{in.channel, in.data1, 0.0f, velocity, 0, -1};
  } else {
    out.type = Event::kNoteOffEvent;
    out.noteOff = NoteOffEvent{in.channel, in.data1, velocity, -1, 0.0f};
  }
  return true;
}

}  // namespace

void Vst3PluginInstance::processEvents(const MidiEventView& events) {
  Impl& d = *impl_;
  d.eventList.clear();
  d.blockInput = events.events;
  d.blockInputCount = events.events != nullptr ? events.count : 0;
  d.blockStartSample = events.blockStartSample;
  if (!isLoaded() || events.events == nullptr) return;
  std::uint64_t fed = 0;
  Event refused;
  for (std::uint32_t i = 0; i < events.count; ++i) {
    const MidiScheduleEvent& in = events.events[i];
    if (in.flags != 0) continue;
    const std::int64_t offset = in.samplePosition - events.blockStartSample;
    if (offset < 0) continue;
    // A note the full list cannot take is built into a scratch event and lost,
    // but still counted as offered.
    Event* slot = d.eventList.append();
    Event& e = slot != nullptr ? *slot : refused;
    if (!noteEventOf(in, static_cast<int32>(std::min<std::int64_t>(offset, INT32_MAX)), e)) {
      if (slot != nullptr) d.eventList.dropLast();
      continue;
    }
    ++fed;
  }
  // One atomic add a block, not one an event.
  if (fed > 0) d.midiEventsFed.fetch_add(fed, std::memory_order_relaxed);
}

void Vst3PluginInstance::setTempo(double bpm) {
  if (bpm > 0.0) impl_->tempoBpm = bpm;
}

void Vst3PluginInstance::setTransport(const ProcessorTransport& transport) {
  impl_->transport = transport;
  impl_->transportKnown = true;
}

bool Vst3PluginInstance::isMidiEffect() const { return isLoaded() && impl_->midiEffect; }

MidiEventView Vst3PluginInstance::forwardedEvents() const {
  const Impl& d = *impl_;
  MidiEventView view;
  if (d.forwardedCount == 0) return view;
  view.events = d.forwarded.data();
  view.count = d.forwardedCount;
  view.blockStartSample = d.blockStartSample;
  return view;
}

namespace {

// The schedule record of a note the plug-in sent, or false for any other event.
bool scheduleEventOf(const Event& e, std::int64_t blockStart, std::int32_t start, MidiScheduleEvent& out) {
  const bool on = e.type == Event::kNoteOnEvent;
  if (!on && e.type != Event::kNoteOffEvent) return false;
  const int16 channel = on ? e.noteOn.channel : e.noteOff.channel;
  const int16 pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
  if (pitch < 0 || pitch > 127) return false;
  const float velocity = std::clamp(on ? e.noteOn.velocity : e.noteOff.velocity, 0.0f, 1.0f);
  out = MidiScheduleEvent{};
  out.samplePosition = blockStart + start + std::max(e.sampleOffset, 0);
  out.channel = static_cast<std::uint8_t>(channel & 0x0F);
  out.status = static_cast<std::uint8_t>((on ? kNoteOn : kNoteOff) | out.channel);
  out.data1 = static_cast<std::uint8_t>(pitch);
  // A note-on keeps a velocity of at least 1: 0 would read as its note-off.
  const int level = static_cast<int>(std::lround(velocity * 127.0f));
  out.data2 = static_cast<std::uint8_t>(on ? std::max(level, 1) : level);
  return true;
}

}  // namespace

// What the plug-in sent this part of the block, in time order after what the
// earlier parts forwarded; a MIDI effect also passes on, in place, every event
// it was not sent (controllers, sound-off, markers), so that the instrument after
// it still hears them.
static void forwardBlockEvents(Vst3PluginInstance::Impl& d, std::int32_t start, std::int32_t frames, bool last) {
  auto push = [&](const MidiScheduleEvent& e) {
    if (d.forwardedCount >= d.forwarded.size()) return;
    // Insertion keeps the list sorted by position; a block holds few events.
    std::uint32_t at = d.forwardedCount;
    while (at > 0 && d.forwarded[at - 1].samplePosition > e.samplePosition) {
      d.forwarded[at] = d.forwarded[at - 1];
      --at;
    }
    d.forwarded[at] = e;
    ++d.forwardedCount;
  };
  if (d.midiEffect && d.blockInput != nullptr) {
    for (std::uint32_t i = 0; i < d.blockInputCount; ++i) {
      const MidiScheduleEvent& in = d.blockInput[i];
      const std::int64_t offset = in.samplePosition - d.blockStartSample;
      if (offset < start || (!last && offset >= start + frames)) continue;
      Event probe;
      if (in.flags == 0 && offset >= 0 && noteEventOf(in, 0, probe)) continue;
      push(in);
    }
  }
  for (int32 i = 0; i < d.outputEvents.count(); ++i) {
    MidiScheduleEvent out;
    if (scheduleEventOf(d.outputEvents.at(i), d.blockStartSample, start, out)) push(out);
  }
}

bool Vst3PluginInstance::process(const AudioBufferView& buffer) {
  Impl& d = *impl_;
  // A set-up without a block size has no scratch to process into.
  if (!isLoaded() || d.maxBlockSize < 1) return false;
  d.processCalls.fetch_add(1, std::memory_order_relaxed);
  d.forwardedCount = 0;

  d.inputChanges.clear();
  d.inputTransfer.transferChangesTo(d.inputChanges);

  // Peaks of input 0 and 1, output 0 and 1 over the whole block.
  float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const std::int32_t total = std::max(buffer.frameCount(), 0);
  bool ok = true;
  if (total <= d.maxBlockSize) {
    d.lastPartOfBlock = true;
    ok = processSubBlock(buffer, 0, total, &d.eventList, peaks);
  } else {
    // The plug-in was promised no block above its set-up size: the rest of a
    // longer block goes through in further parts, each with its own events.
    for (std::int32_t start = 0; ok && start < total; start += d.maxBlockSize) {
      const std::int32_t frames = std::min(d.maxBlockSize, total - start);
      const bool last = start + frames >= total;
      d.lastPartOfBlock = last;
      d.subBlockEvents.clear();
      for (int32 i = 0; i < d.eventList.count(); ++i) {
        Event e = d.eventList.at(i);
        if (e.sampleOffset < start || (!last && e.sampleOffset >= start + frames)) continue;
        e.sampleOffset -= start;
        d.subBlockEvents.addEvent(e);
      }
      ok = processSubBlock(buffer, start, frames, &d.subBlockEvents, peaks);
      // Edits reach the first part only; the later ones carry none.
      d.inputChanges.clear();
    }
  }
  d.inputPeakCh0.store(peaks[0], std::memory_order_relaxed);
  d.inputPeakCh1.store(peaks[1], std::memory_order_relaxed);
  if (!ok) return false;
  d.outputPeakCh0.store(peaks[2], std::memory_order_relaxed);
  d.outputPeakCh1.store(peaks[3], std::memory_order_relaxed);
  return true;
}

bool Vst3PluginInstance::processSubBlock(const AudioBufferView& buffer, std::int32_t start, std::int32_t frames,
                                         IEventList* events, float peaks[4]) {
  Impl& d = *impl_;
  const std::int32_t inCh = std::min(buffer.channelCount(), d.inputChannels);
  const std::int32_t outCh = std::min(buffer.channelCount(), d.outputChannels);
  const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);

  for (auto& scratch : d.inputScratch) std::memset(scratch.data(), 0, bytes);
  const std::int32_t inputBus0 = d.inputBusChannels.empty() ? 0 : d.inputBusChannels.front();
  const std::int32_t copyIn = std::min({inCh, inputBus0, static_cast<std::int32_t>(d.inputScratch.size())});
  for (std::int32_t c = 0; c < copyIn; ++c) {
    if (const float* source = buffer.channel(c))
      std::memcpy(d.inputScratch[static_cast<std::size_t>(c)].data(), source + start, bytes);
  }
  if (copyIn >= 1) peaks[0] = std::max(peaks[0], peakOf(d.inputScratch[0].data(), frames));
  if (copyIn >= 2) peaks[1] = std::max(peaks[1], peakOf(d.inputScratch[1].data(), frames));
  for (auto& scratch : d.outputScratch) std::memset(scratch.data(), 0, bytes);

  // Bus records: the inputs first, then the outputs, over pointer arrays the
  // set-up sized to each bus.
  auto wireBus = [](std::vector<float*>& pointers, std::vector<std::vector<float>>& scratch, int32 offset,
                    int32 requested, AudioBusBuffers& record, std::uint64_t silence) {
    const int32 channels = std::min(std::max(requested, 0), static_cast<int32>(pointers.size()));
    for (int32 k = 0; k < channels; ++k) {
      const std::size_t index = static_cast<std::size_t>(offset + k);
      pointers[static_cast<std::size_t>(k)] = index < scratch.size() ? scratch[index].data() : nullptr;
    }
    record.numChannels = channels;
    record.silenceFlags = silence;
    record.channelBuffers32 = channels > 0 ? pointers.data() : nullptr;
  };
  for (int32 b = 0; b < d.activeInputBusCount; ++b) {
    const std::size_t i = static_cast<std::size_t>(b);
    wireBus(d.inputBusPointers[i], d.inputScratch, d.inputChannelOffsets[i], d.inputBusChannels[i], d.busBuffers[i],
            b == 0 ? 0 : kAllChannelsSilent);
  }
  for (int32 b = 0; b < d.activeOutputBusCount; ++b) {
    const std::size_t i = static_cast<std::size_t>(b);
    wireBus(d.outputBusPointers[i], d.outputScratch, d.outputChannelOffsets[i], d.outputBusChannels[i],
            d.busBuffers[static_cast<std::size_t>(d.activeInputBusCount) + i], 0);
  }

  d.outputChanges.clear();
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = d.activeInputBusCount;
  data.numOutputs = d.activeOutputBusCount;
  data.inputs = d.activeInputBusCount > 0 ? d.busBuffers.data() : nullptr;
  data.outputs = d.activeOutputBusCount > 0 ? d.busBuffers.data() + d.activeInputBusCount : nullptr;
  // Both lists always: a plug-in may read them without looking for null first.
  data.inputParameterChanges = &d.inputChanges;
  data.outputParameterChanges = &d.outputChanges;
  data.inputEvents = events;
  d.outputEvents.clear();
  data.outputEvents = d.eventOutputBusCount > 0 ? &d.outputEvents : nullptr;

  ProcessContext& context = d.blockContext;
  context = ProcessContext{};
  context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
  context.sampleRate = d.sampleRate;
  context.tempo = d.tempoBpm;
  context.timeSigNumerator = 4;
  context.timeSigDenominator = 4;
  if (d.transportKnown) {
    const ProcessorTransport& t = d.transport;
    const double quartersPerSample = t.tempo > 0.0 && d.sampleRate > 0.0 ? t.tempo / 60.0 / d.sampleRate : 0.0;
    context.state |= ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                     ProcessContext::kSystemTimeValid | ProcessContext::kContTimeValid;
    if (t.playing) context.state |= ProcessContext::kPlaying;
    // A later part of a long block starts that many frames on.
    context.projectTimeSamples = t.projectTimeSamples + (t.playing ? start : 0);
    context.projectTimeMusic = t.projectTimeMusic + (t.playing ? start * quartersPerSample : 0.0);
    const double bar = 4.0 * t.timeSigNumerator / t.timeSigDenominator;
    context.barPositionMusic = bar > 0.0 ? std::floor(context.projectTimeMusic / bar) * bar : 0.0;
    context.continousTimeSamples = t.continuousTimeSamples + start;
    context.systemTime = t.systemTimeNanos;
    context.tempo = t.tempo > 0.0 ? t.tempo : d.tempoBpm;
    context.timeSigNumerator = t.timeSigNumerator;
    context.timeSigDenominator = t.timeSigDenominator;
  }
  data.processContext = &context;

  const tresult result = d.audioProcessor->process(data);
  d.lastResult.store(result, std::memory_order_relaxed);
  if (result != kResultOk) {
    d.processErrors.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  forwardBlockEvents(d, start, frames, d.lastPartOfBlock);

  for (int32 q = 0; q < d.outputChanges.getParameterCount(); ++q) {
    IParamValueQueue* queue = d.outputChanges.getParameterData(q);
    if (queue == nullptr) continue;
    const ParamID id = queue->getParameterId();
    for (int32 p = 0; p < queue->getPointCount(); ++p) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(p, offset, value) == kResultOk) d.outputTransfer.addChange(id, value, start + offset);
    }
  }

  if (d.totalOutputChannels >= 1 && !d.outputScratch.empty()) {
    peaks[2] = std::max(peaks[2], peakOf(d.outputScratch[0].data(), frames));
  }
  if (d.totalOutputChannels >= 2 && d.outputScratch.size() >= 2) {
    peaks[3] = std::max(peaks[3], peakOf(d.outputScratch[1].data(), frames));
  }

  const std::int32_t out0 = d.outputBusChannels.empty() ? outCh : d.outputBusChannels.front();
  if (out0 == 1 && outCh >= 2 && !d.outputScratch.empty()) {
    // A mono plug-in on a wider channel sounds on every channel.
    for (std::int32_t c = 0; c < outCh; ++c) {
      if (float* target = buffer.channel(c)) std::memcpy(target + start, d.outputScratch[0].data(), bytes);
    }
    return true;
  }
  const std::int32_t copyOut = std::min({outCh, out0, static_cast<std::int32_t>(d.outputScratch.size())});
  for (std::int32_t c = 0; c < copyOut; ++c) {
    if (float* target = buffer.channel(c))
      std::memcpy(target + start, d.outputScratch[static_cast<std::size_t>(c)].data(), bytes);
  }
  return true;
}

}  // namespace AUDIO_PROCESSING

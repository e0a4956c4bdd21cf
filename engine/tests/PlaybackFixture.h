#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/channels/Channel.h"
#include "audio/ProcessingClient.h"

namespace VELMOR::TEST {

using namespace AUDIO_PROCESSING;

// A processor that writes one constant into every sample of its block.
class ConstantProcessor : public PluginProcessorIface {
 public:
  explicit ConstantProcessor(float value, std::atomic<int>* destroyed = nullptr)
      : value_(value), destroyed_(destroyed) {
    events.reserve(64);  // no allocation on the audio thread
  }
  ~ConstantProcessor() override {
    if (destroyed_ != nullptr) destroyed_->fetch_add(1);
  }
  void process(const AudioBufferView& buffer) override {
    for (std::int32_t c = 0; c < buffer.channelCount(); ++c) {
      float* s = buffer.channel(c);
      for (std::int32_t i = 0; i < buffer.frameCount(); ++i) s[i] = value_;
    }
  }
  void processEvents(const MidiEventView& events) override {
    eventCount += events.count;
    if (events.count > 0) lastEvent = events.events[events.count - 1];
    for (std::uint32_t i = 0; i < events.count && this->events.size() < 64; ++i) this->events.push_back(events.events[i]);
  }
  void setTempo(double bpm) override {
    tempo = bpm;
    ++tempoCalls;
  }
  bool prepare(double, std::int32_t, std::int32_t, std::int32_t) override { return true; }
  void reset() override {}
  bool isLoaded() const override { return true; }

  float value_;
  std::atomic<int>* destroyed_;
  std::uint32_t eventCount = 0;
  MidiScheduleEvent lastEvent;
  std::vector<MidiScheduleEvent> events;  // the first 64 events taken
  double tempo = 0.0;
  int tempoCalls = 0;
};

// The audio side as the runtime wires it, rendered offline block by block.
struct OfflineEngine {
  Transport transport;
  Metronome metronome;
  ChannelCommandQueue commands;
  RetiredChannelQueue retiredChannels;
  RetiredProcessorQueue retiredProcessors;
  ProcessingClient client;
  std::uint32_t nextId = 1;
  std::vector<float> left, right, inLeft, inRight;
  std::array<float*, 2> outPtr{};
  std::array<float*, 2> inPtr{};

  OfflineEngine() {
    client.setTransport(&transport);
    client.setMetronome(&metronome);
    client.setChannelCommandQueue(&commands);
    client.setRetiredChannelQueue(&retiredChannels);
    client.setRetiredProcessorQueue(&retiredProcessors);
  }
  ~OfflineEngine() {
    ChannelCommand c;
    while (commands.tryPop(c)) releaseChannelCommand(c);
    drainRetired();
  }
  void drainRetired() {
    Channel* ch = nullptr;
    while (retiredChannels.tryPop(ch)) delete ch;
    ProcessorIface* p = nullptr;
    while (retiredProcessors.tryPop(p)) delete p;
  }

  std::uint32_t addTabTrack(ProcessorIface* processor = nullptr) {
    return add(std::make_unique<VELMOR::AUDIO::MidiTabTrackSource>(nextId, 0, 0, 0, 0, 0), processor);
  }
  std::uint32_t addLiveInput(ProcessorIface* processor = nullptr) {
    return add(std::make_unique<VELMOR::AUDIO::LiveInstrumentSource>(nextId, 0, 0, 0, 2), processor);
  }
  std::uint32_t add(std::unique_ptr<PlaybackSource> source, ProcessorIface* processor) {
    const std::uint32_t id = nextId++;
    ChannelCommand c;
    c.type = ChannelCommand::AddChannel;
    c.channelId = id;
    c.channel = new Channel(std::move(source), 48000.0);
    if (!commands.tryPush(c)) return 0;
    if (processor != nullptr) attach(id, processor);
    return id;
  }
  void attach(std::uint32_t id, ProcessorIface* processor) {
    ChannelCommand c;
    c.type = ChannelCommand::AttachProcessor;
    c.channelId = id;
    c.processor = processor;
    commands.tryPush(c);
  }
  void remove(std::uint32_t id) {
    ChannelCommand c;
    c.type = ChannelCommand::RemoveChannel;
    c.channelId = id;
    commands.tryPush(c);
  }
  // The live channel record (after at least one block applied its add).
  Channel* channel(std::uint32_t id) {
    for (std::size_t i = 0; i < client.channelCount(); ++i) {
      if (client.channelAt(i)->id() == id) return const_cast<Channel*>(client.channelAt(i));
    }
    return nullptr;
  }

  // One device block of `frames` stereo frames; returns the output channels.
  void block(std::int32_t frames) {
    left.assign(static_cast<std::size_t>(frames), 0.0f);
    right.assign(static_cast<std::size_t>(frames), 0.0f);
    inLeft.assign(static_cast<std::size_t>(frames), 0.0f);
    inRight.assign(static_cast<std::size_t>(frames), 0.0f);
    outPtr = {left.data(), right.data()};
    inPtr = {inLeft.data(), inRight.data()};
    client.process(AudioBufferView(inPtr.data(), 2, frames), AudioBufferView(outPtr.data(), 2, frames));
  }
  // `blocks` blocks of `frames`, the left channel of all of them concatenated.
  std::vector<float> render(int blocks, std::int32_t frames, std::vector<float>* rightOut = nullptr) {
    std::vector<float> all;
    for (int b = 0; b < blocks; ++b) {
      block(frames);
      all.insert(all.end(), left.begin(), left.end());
      if (rightOut != nullptr) rightOut->insert(rightOut->end(), right.begin(), right.end());
    }
    return all;
  }
};

}  // namespace VELMOR::TEST

#include "MidiScheduleSubscriber.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "ipc/JsonText.h"
#include "ipc/Log.h"
#include "SharedMemoryConfig.h"
#include "audio/IdleIntake.h"
#include "audio/ThreadPacing.h"

namespace AUDIO_PROCESSING {
namespace {

constexpr const char* kCommand = "midi.schedule.channel";

void logEvent(const char* level, const char* event, const std::string& payload = "{}") {
  IPC::writeLogLine(IPC::LogChannel::engine, level, event, kCommand, payload);
}

std::string messagePayload(const char* message) {
  if (message == nullptr || *message == '\0') return "{}";
  return "{\"message\":\"" + IPC::escapeJson(message) + "\"}";
}

}  // namespace

bool MidiScheduleSubscriber::start(MidiScheduleQueue& queue, IdleIntake* intake) {
  if (running()) return true;
  stop();
  stopRequested_.store(false);
  received_.store(0);
  dropped_.store(0);
  try {
    thread_ = std::thread(&MidiScheduleSubscriber::run, this, &queue, intake);
  } catch (const std::system_error& e) {
    logEvent("error", "midi.schedule.channel.thread.start.fail", messagePayload(e.what()));
    return false;
  }
  return true;
}

void MidiScheduleSubscriber::stop() {
  stopRequested_.store(true);
  if (thread_.joinable()) thread_.join();
  running_.store(false, std::memory_order_release);
}

void MidiScheduleSubscriber::run(MidiScheduleQueue* queue, IdleIntake* intake) {
  running_.store(true, std::memory_order_release);
  SharedMemoryPort port;
  SharedMemoryPortRequest request;
  request.prefix = kCommand;
  request.id = {VELMOR::FORMATS::kMidiScheduleService, VELMOR::FORMATS::kMidiScheduleChunkTypeName,
                VELMOR::FORMATS::kMidiScheduleChunkSize, VELMOR::FORMATS::kMidiScheduleChunkAlignment};
  request.options.subscriberBufferSize = VELMOR::FORMATS::kMidiScheduleSubscriberBuffer;
  request.subscriberBuffer = VELMOR::FORMATS::kMidiScheduleSubscriberBuffer;
  request.portFailEvent = "midi.schedule.channel.subscriber.create.fail";
  try {
    if (openSharedMemoryPort(request, port)) {
      logEvent("info", "midi.schedule.channel.subscriber.started", "{\"service\":\"Velmor/MidiSchedule\"}");
      loop(*queue, intake, port);
      logEvent("info", "midi.schedule.channel.subscriber.stopped",
               "{\"received\":" + std::to_string(receivedChunkCount()) +
                   ",\"dropped\":" + std::to_string(droppedChunkCount()) + "}");
    }
  } catch (const std::exception& e) {
    logEvent("error", "midi.schedule.channel.subscriber.fail", messagePayload(e.what()));
  } catch (...) {
    logEvent("error", "midi.schedule.channel.subscriber.fail");
  }
  port.release();
  running_.store(false, std::memory_order_release);
}

void MidiScheduleSubscriber::loop(MidiScheduleQueue& queue, IdleIntake* intake, SharedMemoryPort& port) {
  VELMOR::SHM::Subscriber& subscriber = *port.subscriber;
  std::optional<VELMOR::SHM::SampleView> held;  // taken from the buffer, not yet into the ring
  std::uint64_t lostSoFar = subscriber.droppedSamples();
  // Into the ring; while idle, a full ring is taken in at once and the chunk offered again.
  auto push = [&](const MidiScheduleChunk& chunk, bool idle) {
    if (queue.pushChunk(chunk)) return true;
    if (!idle) return false;
    intake->makeRoom();
    return queue.pushChunk(chunk);
  };
  auto offer = [&](bool idle) {
    // Offer the held chunk first, so that chunks enter the ring in arrival order.
    if (held) {
      if (!push(held->as<MidiScheduleChunk>(), idle)) return;
      received_.fetch_add(1);
      subscriber.release(*held);
      held.reset();
    }
    for (;;) {
      const VELMOR::SHM::Receipt receipt = subscriber.receive();
      if (receipt.status == VELMOR::SHM::ReceiveStatus::Empty) return;
      if (receipt.status == VELMOR::SHM::ReceiveStatus::Failed) {
        logEvent("warn", "midi.schedule.channel.receive.fail");
        return;
      }
      if (receipt.sample.size() != sizeof(MidiScheduleChunk)) {
        dropped_.fetch_add(1);  // the layer guarantees the size; never read past a short sample
        subscriber.release(receipt.sample);
        continue;
      }
      if (!push(receipt.sample.as<MidiScheduleChunk>(), idle)) {
        held = receipt.sample;
        return;
      }
      received_.fetch_add(1);
      subscriber.release(receipt.sample);
    }
  };
  while (!stopRequested_.load()) {
    if (intake == nullptr || !intake->step([&] { offer(true); })) offer(false);
    const std::uint64_t lost = subscriber.droppedSamples();
    if (lost > lostSoFar) dropped_.fetch_add(lost - lostSoFar);
    lostSoFar = lost;
    sleepWholeMilliseconds(std::chrono::steady_clock::now() + MIDI_LIMITS::kPollPeriod);
  }
  if (held) subscriber.release(*held);
}

}  // namespace AUDIO_PROCESSING

// midi.schedule.load_test_note, midi.schedule.status and midi.schedule.channel_status.
#include <string>

#include "commands/CommandSupport.h"

namespace AUDIO_PROCESSING {

namespace {

bool readByte(const CommandRequest& request, const char* name, std::uint32_t max, std::uint8_t& out) {
  std::uint32_t value = 0;
  if (!IPC::getUintField(request.payload, name, value) || value > max) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

CommandResult EngineRuntime::handleMidiScheduleLoadTestNote(const CommandRequest& request) {
  std::int64_t samplePosition = 0;
  MidiScheduleEvent event;
  if (!IPC::getInt64Field(request.payload, "samplePosition", samplePosition) || samplePosition < 0) {
    return invalid("payload.samplePosition must be a non-negative integer");
  }
  if (!readByte(request, "status", 255, event.status)) return invalid("payload.status must be 0-255");
  if (!readByte(request, "channel", 15, event.channel)) return invalid("payload.channel must be 0-15");
  if (!readByte(request, "data1", 127, event.data1)) return invalid("payload.data1 must be 0-127");
  if (!readByte(request, "data2", 127, event.data2)) return invalid("payload.data2 must be 0-127");
  event.samplePosition = samplePosition;
  return executeOnControl([this, event]() mutable -> CommandResult {
    // The queue schedules by tick: the test note carries the tick of its sample
    // under the current tempo map, for the default live-input channel.
    event.tickPosition = transport.sampleToTick(event.samplePosition);
    event.channelId = liveInputChannelId;
    MidiScheduleChunk chunk;
    chunk.eventCount = 1;
    chunk.events[0] = event;
    chunk.firstTick = chunk.lastTick = event.tickPosition;
    chunk.firstSample = chunk.lastSample = event.samplePosition;
    if (!midiScheduleQueue.pushChunk(chunk)) {
      return IPC::makeErrorResult("BUSY", "MIDI schedule chunk queue is full", "{}");
    }
    logCommand("info", "midi.schedule.load_test_note.queued", "midi.schedule.load_test_note",
               "{\"samplePosition\":" + std::to_string(event.samplePosition) + "}");
    return IPC::makeOkResult("{\"queued\":true}");
  });
}

CommandResult EngineRuntime::handleMidiScheduleStatus(const CommandRequest&) {
  const MidiScheduleStats s = midiScheduleQueue.readStats();
  return IPC::makeOkResult(
      "{\"queuedEvents\":" + std::to_string(s.queuedEvents) + ",\"dispatchedEvents\":" +
      std::to_string(s.dispatchedEvents) + ",\"droppedEvents\":" + std::to_string(s.droppedEvents) +
      ",\"droppedBlockBudget\":" + std::to_string(s.droppedBlockBudget) +
      ",\"skippedBeforeBlock\":" + std::to_string(s.skippedBeforeBlock) +
      ",\"staleChunks\":" + std::to_string(s.staleChunks) + ",\"queueOverruns\":" + std::to_string(s.queueOverruns) +
      ",\"masterOverruns\":" + std::to_string(s.masterOverruns) +
      ",\"tempoMapRevision\":" + std::to_string(s.tempoMapRevision) +
      ",\"routingRevision\":" + std::to_string(s.routingRevision) + ",\"generation\":" + std::to_string(s.generation) +
      ",\"damagedChunks\":" + std::to_string(s.damagedChunks) + "}");
}

CommandResult EngineRuntime::handleMidiScheduleChannelStatus(const CommandRequest&) {
  return IPC::makeOkResult(std::string("{\"running\":") + (midiScheduleSubscriber.running() ? "true" : "false") +
                           ",\"receivedChunkCount\":" + std::to_string(midiScheduleSubscriber.receivedChunkCount()) +
                           ",\"droppedChunkCount\":" + std::to_string(midiScheduleSubscriber.droppedChunkCount()) +
                           "}");
}

}  // namespace AUDIO_PROCESSING

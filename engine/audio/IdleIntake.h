#pragma once

#include <mutex>
#include <utility>

#include "midi/MidiScheduleQueue.h"
#include "transport/Transport.h"

namespace AUDIO_PROCESSING {

// The audio side (the transport's playhead and the schedule queue's stores) while no stream runs.
// The audio thread applies queued transport commands and takes schedule chunks in at every block;
// before a stream's first start nothing would, so a stop could not clear and a schedule longer
// than the chunk ring could not arrive whole. Here whichever thread calls step() does what a block
// of no frames would do.
//
// One owner at a time: the audio callback from handToCallback() until takeBack(), otherwise the
// callers of step() and whileIdle(), one at a time under the mutex. Only the control side and the
// subscriber ever wait on that mutex; the callback never touches this object.
class IdleIntake {
 public:
  IdleIntake(Transport& transport, MidiScheduleQueue& queue) : transport_(transport), queue_(queue) {}
  IdleIntake(const IdleIntake&) = delete;
  IdleIntake& operator=(const IdleIntake&) = delete;

  // Any thread but the audio thread. Unless the callback owns the audio side: runs `offer`, which
  // puts chunks into the queue's ring (calling makeRoom() when it is full), takes the ring in, then
  // applies the queued transport commands. The chunks go in before the commands, so a stop drops
  // every chunk that was sent before it, received or not. False, with nothing run, while the
  // callback owns the audio side.
  template <typename Offer>
  bool step(Offer&& offer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callbackOwns_) return false;
    std::forward<Offer>(offer)();
    const std::uint64_t before = transport_.readState().generation;
    queue_.takeChunksWhileIdle(before);
    queue_.takeChunksWhileIdle(transport_.applyQueuedCommands());
    return true;
  }
  // Inside a step's `offer`: takes the ring's chunks in, so that more fit.
  void makeRoom() { queue_.takeChunksWhileIdle(transport_.readState().generation); }

  // Control thread, before a stream starts (and tests that run the callback themselves); waits
  // for a step that is running.
  void handToCallback() {
    std::lock_guard<std::mutex> lock(mutex_);
    callbackOwns_ = true;
  }
  // Control thread, once the stream has stopped and no callback runs or can run any more.
  void takeBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    callbackOwns_ = false;
  }
  // Control thread: runs `work` on the audio side while no stream runs; false while the callback owns it.
  template <typename Work>
  bool whileIdle(Work&& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callbackOwns_) return false;
    std::forward<Work>(work)();
    return true;
  }

 private:
  Transport& transport_;
  MidiScheduleQueue& queue_;
  std::mutex mutex_;
  bool callbackOwns_ = false;
};

}  // namespace AUDIO_PROCESSING

#include "MidiScheduleQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace AUDIO_PROCESSING {
namespace {

using namespace MIDI_LIMITS;

constexpr std::uint64_t kRingMask = kChunkRingSlots - 1;
static_assert((kChunkRingSlots & kRingMask) == 0, "the chunk ring holds a power of two slots");
static_assert(kBlockEventBudget == BlockEvents::kMaxEvents);

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace

MidiScheduleQueue::MidiScheduleQueue()
    : storage_(std::make_unique<MidiScheduleEvent[]>(3 * kEventCapacity)),
      slots_(std::make_unique<MidiScheduleChunk[]>(kChunkRingSlots)) {
  pending_.data = storage_.get();
  master_.data = storage_.get() + kEventCapacity;
  scratch_ = storage_.get() + 2 * kEventCapacity;
  publishStats();
}

int MidiScheduleQueue::sortClass(const MidiScheduleEvent& event) {
  const std::uint8_t kind = event.status & 0xF0;
  if (kind == 0x80 || (kind == 0x90 && event.data2 == 0)) return 0;
  return kind == 0x90 ? 2 : 1;
}

bool MidiScheduleQueue::dispatchesBefore(const MidiScheduleEvent& a, const MidiScheduleEvent& b) {
  if (a.tickPosition != b.tickPosition) return a.tickPosition < b.tickPosition;
  if (a.samplePosition != b.samplePosition) return a.samplePosition < b.samplePosition;
  const int ca = sortClass(a);
  const int cb = sortClass(b);
  if (ca != cb) return ca < cb;
  return a.sequence < b.sequence;
}

bool MidiScheduleQueue::isDamaged(const MidiScheduleChunk& chunk) {
  if (chunk.eventCount > VELMOR::FORMATS::kMidiScheduleChunkEvents) return true;
  for (std::uint32_t i = 0; i < chunk.eventCount; ++i) {
    const MidiScheduleEvent& e = chunk.events[i];
    if (e.channel > 15 || e.data1 > 127 || e.data2 > 127) return true;
  }
  return false;
}

bool MidiScheduleQueue::pushChunk(const MidiScheduleChunk& chunk) {
  std::lock_guard<std::mutex> lock(producerMutex_);
  const std::uint64_t w = write_.load(std::memory_order_relaxed);
  const std::uint64_t next = (w + 1) & kRingMask;
  if (next == read_.load(std::memory_order_acquire)) return false;
  std::memcpy(&slots_[w], &chunk, sizeof chunk);
  write_.store(next, std::memory_order_release);
  return true;
}

void MidiScheduleQueue::append(EventList& list, const MidiScheduleEvent& event) {
  if (list.end == kEventCapacity && list.head > 0) {
    // The consumed front is reused only when the store's end is reached.
    const std::uint64_t live = list.size();
    std::memmove(list.data, list.data + list.head, live * sizeof(MidiScheduleEvent));
    list.sortedEnd -= list.head;
    list.head = 0;
    list.end = live;
  }
  list.data[list.end++] = event;
}

void MidiScheduleQueue::sortList(EventList& list) {
  if (list.sortedEnd >= list.end) return;
  MidiScheduleEvent* d = list.data;
  MidiScheduleEvent* run = d + list.sortedEnd;
  MidiScheduleEvent* end = d + list.end;
  if (!std::is_sorted(run, end, dispatchesBefore)) std::sort(run, end, dispatchesBefore);
  if (list.sortedEnd > list.head && dispatchesBefore(*run, *(run - 1))) {
    std::merge(d + list.head, run, run, end, scratch_, dispatchesBefore);
    const std::uint64_t live = list.size();
    std::swap(list.data, scratch_);
    list.head = 0;
    list.end = live;
  }
  list.sortedEnd = list.end;
}

void MidiScheduleQueue::takeChunk(const MidiScheduleChunk& chunk) {
  if (chunk.version != VELMOR::FORMATS::kMidiScheduleChunkVersion || chunk.tempoMapRevision != tempoMapRevision_ ||
      chunk.routingRevision != routingRevision_) {
    ++staleChunks_;
    return;
  }
  if (isDamaged(chunk)) {
    ++damagedChunks_;
    return;
  }
  for (std::uint32_t i = 0; i < chunk.eventCount; ++i) {
    if (pending_.size() >= kEventCapacity) {
      ++queueOverruns_;
      ++droppedEvents_;
      continue;
    }
    append(pending_, chunk.events[i]);
    if (master_.size() >= kEventCapacity) {
      ++masterOverruns_;
    } else {
      append(master_, chunk.events[i]);
    }
  }
  if (chunk.eventCount > 0) needsSort_ = true;
  queuedEvents_ = static_cast<std::uint32_t>(pending_.size());
}

void MidiScheduleQueue::drainChunks() {
  std::uint64_t r = read_.load(std::memory_order_relaxed);
  while (r != write_.load(std::memory_order_acquire)) {
    takeChunk(slots_[r]);  // read in place: the slot is the producers' again only after the index moves
    r = (r + 1) & kRingMask;
    read_.store(r, std::memory_order_release);
  }
  // The master copy is kept in order as chunks arrive, so that a seek costs one copy.
  sortList(master_);
}

void MidiScheduleQueue::rearm() {
  sortList(master_);
  std::memcpy(pending_.data, master_.data, master_.size() * sizeof(MidiScheduleEvent));
  pending_.head = 0;
  pending_.end = master_.size();
  pending_.sortedEnd = pending_.end;
  needsSort_ = false;
  queuedEvents_ = static_cast<std::uint32_t>(pending_.size());
}

void MidiScheduleQueue::dispatch(const TransportBlock& block, const TempoMapSnapshot& snapshot, BlockEvents& out) {
  if (needsSort_) {
    sortList(pending_);
    needsSort_ = false;
  }
  tempoMap_.loadSnapshot(snapshot);
  std::int64_t lower = block.loopWrapped ? block.loopWrapPosition : block.blockStart;
  if (block.seeked) {
    const std::int64_t rate = std::max<std::int64_t>(1, block.sampleRate);
    lower = saturatingAdd(lower, -(rate * kSeekLeadInMilliseconds / 1000));
  }
  const std::int64_t end = saturatingAdd(block.blockStart, std::max<std::int32_t>(0, block.frames));

  // Sample positions rise with the dispatch order (ticks first), so everything
  // due before the block sits at the front and is found by bisection.
  MidiScheduleEvent* first = pending_.data + pending_.head;
  MidiScheduleEvent* last = pending_.data + pending_.end;
  MidiScheduleEvent* p = std::partition_point(
      first, last, [&](const MidiScheduleEvent& e) { return tempoMap_.tickToSample(e.tickPosition) < lower; });
  skippedBeforeBlock_ += static_cast<std::uint32_t>(p - first);
  for (; p != last; ++p) {
    const std::int64_t s = tempoMap_.tickToSample(p->tickPosition);
    if (s >= end) break;
    if (out.count >= kBlockEventBudget) {
      ++droppedEvents_;
      ++droppedBlockBudget_;
      ++out.dropped;
      continue;
    }
    MidiScheduleEvent& e = out.events[out.count++];
    e = *p;
    e.samplePosition = std::max(s, block.blockStart);
  }
  pending_.head = static_cast<std::uint64_t>(p - pending_.data);
  if (pending_.head == pending_.end) pending_.clear();
  queuedEvents_ = static_cast<std::uint32_t>(pending_.size());
  dispatchedEvents_ += out.count;
}

void MidiScheduleQueue::followGeneration(std::uint64_t generation) {
  if (generation == generation_) return;
  pending_.clear();
  master_.clear();
  needsSort_ = false;
  queuedEvents_ = 0;
  generation_ = generation;
}

void MidiScheduleQueue::collectBlockEvents(const TransportBlock& block, const TempoMapSnapshot& tempoMap,
                                           BlockEvents& out) {
  out.count = 0;
  out.dropped = 0;
  followGeneration(block.generation);
  drainChunks();
  if (block.loopWrapped || block.seeked) rearm();
  if (block.playbackState == kPlaying && pending_.size() > 0) dispatch(block, tempoMap, out);
  publishStats();
}

void MidiScheduleQueue::takeChunksWhileIdle(std::uint64_t generation) {
  const bool moved = generation != generation_;
  const bool arrived = read_.load(std::memory_order_relaxed) != write_.load(std::memory_order_acquire);
  if (!moved && !arrived) return;  // an idle poll publishes nothing new
  followGeneration(generation);
  drainChunks();
  publishStats();
}

void MidiScheduleQueue::publishStats() {
  MidiScheduleStats s;
  s.queuedEvents = queuedEvents_;
  s.dispatchedEvents = dispatchedEvents_;
  s.droppedEvents = droppedEvents_;
  s.droppedBlockBudget = droppedBlockBudget_;
  s.skippedBeforeBlock = skippedBeforeBlock_;
  s.staleChunks = staleChunks_;
  s.queueOverruns = queueOverruns_;
  s.masterOverruns = masterOverruns_;
  s.tempoMapRevision = tempoMapRevision_;
  s.routingRevision = routingRevision_;
  s.generation = generation_;
  s.damagedChunks = damagedChunks_;
  stats_.store(s);
}

MidiScheduleStats MidiScheduleQueue::readStats() const {
  MidiScheduleStats s;
  stats_.load(s);
  return s;
}

}  // namespace AUDIO_PROCESSING

/*
 * Plays one loaded instrument: the event calls only queue, and renderBlock applies the events
 * while it renders. The queue is kept sorted by delay, so a block is cut at each event's frame and
 * the voices are rendered up to it before the event changes keys, pedal, controllers, wheel or
 * keyswitch. A note then takes the regions listed for its key, filters them by that state and
 * starts a voice for each that passes. The event handlers use the instrument without testing it,
 * which holds because renderBlock discards the queue when none is loaded.
 */
#include "sfz/SfzPlayer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "sfz/SfzInstrument.h"
#include "sfz/SfzLimits.h"
#include "sfz/SfzVoice.h"

namespace VELMOR::SFZ {
namespace {

enum class EventType : std::uint8_t { NoteOn, NoteOff, Cc, PolyAftertouch, ChannelAftertouch, PitchWheel };

// The meaning of a and b depends on the type: key and velocity for notes, number and value for Cc,
// key and value for PolyAftertouch. PitchWheel and ChannelAftertouch use a alone.
struct Event {
  int delay = 0;
  EventType type = EventType::NoteOn;
  int a = 0;
  int b = 0;
};

constexpr int kSustainPedal = 64;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

}  // namespace

struct SfzPlayer::Impl {
  // Atomic: a host may prepare again (a reopened stream) while a block renders.
  std::atomic<float> sampleRate{kDefaultSampleRate};
  std::atomic<int> samplesPerBlock{kDefaultSamplesPerBlock};
  std::unique_ptr<SfzInstrument> instrument;
  std::string lastError;
  std::vector<std::string> noOpcodes;

  std::vector<SfzVoice> voices = std::vector<SfzVoice>(kMaxVoices);
  std::vector<Event> queue = std::vector<Event>(kEventQueueCapacity);
  // The entries queue[0] to queue[queued - 1] are in use, sorted by delay.
  std::size_t queued = 0;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<int> activeVoices{0};
  std::atomic<int> currentSwitch{-1};

  std::array<std::uint8_t, 128> ccValues{};
  // The note-on velocity of each key, kept because release regions are matched and played with it,
  // not with the note-off's velocity.
  std::array<std::uint8_t, 128> noteVelocity{};
  std::array<bool, 128> keyHeld{};
  // Equals the number of true entries in keyHeld; the two must change together.
  int heldKeys = 0;
  bool pedalDown = false;
  int wheel = 0;
  std::uint64_t nextAge = 0;
  std::vector<std::uint32_t> seqCounters;  // per region, sized at load
  // Must not be zero, as xorshift never leaves zero. The fixed seed makes every new player draw
  // the same sequence.
  std::uint32_t randomState = 0x9e3779b9u;

  // xorshift32: a value in [0, 1) per note, without locks or system calls.
  double nextRandom() {
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return randomState / 4294967296.0;
  }

  // Whether a region that matches the note takes its turn and its random range.
  bool takesTurn(std::size_t index, double random) {
    const Region& r = instrument->regions[index];
    // The upper end is exclusive, so ranges 0..0.5 and 0.5..1 split the notes without overlap.
    if (random < r.loRand || (random >= r.hiRand && r.hiRand < 1.0)) return false;
    if (r.seqLength <= 1) return true;
    // The counter moves on only here, so callers ask after their other tests have passed;
    // otherwise notes the region doesn't match would use up turns. With seqLength 3 and
    // seqPosition 2 the turns run 0, 1, 2, 0, 1, and the second and fifth notes play.
    const std::uint32_t turn = seqCounters[index]++ % static_cast<std::uint32_t>(r.seqLength);
    return turn == static_cast<std::uint32_t>(r.seqPosition - 1);
  }

  void push(int delay, EventType type, int a, int b) {
    if (queued >= queue.size()) {
      dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const Event event{std::max(0, delay), type, a, b};
    // Events arrive nearly in order, so this insertion is usually one comparison.
    std::size_t i = queued++;
    // The strict > stops behind equal delays, which keeps their call order. Queuing 5 after 0 and
    // 10 moves 10 up one place.
    while (i > 0 && queue[i - 1].delay > event.delay) {
      queue[i] = queue[i - 1];
      --i;
    }
    queue[i] = event;
  }

  void resetPlayingState() {
    for (SfzVoice& v : voices) v.kill();
    keyHeld.fill(false);
    heldKeys = 0;
    pedalDown = false;
    activeVoices.store(0, std::memory_order_relaxed);
  }

  // The key range isn't tested here, because the callers take their regions from regionsByKey. All
  // the controller ranges of a region must hold at once.
  bool regionMatches(const Region& r, int velocity) const {
    if (velocity < r.loVel || velocity > r.hiVel) return false;
    if (r.swLast >= 0 && r.swLast != currentSwitch.load(std::memory_order_relaxed)) return false;
    for (const CcRange& range : r.ccRanges) {
      const std::uint8_t value = ccValues[range.number];
      if (value < range.lo || value > range.hi) return false;
    }
    return true;
  }

  SfzVoice& freeVoice() {
    SfzVoice* oldest = &voices.front();
    for (SfzVoice& v : voices) {
      if (!v.active()) return v;
      if (v.age() < oldest->age()) oldest = &v;
    }
    return *oldest;  // stolen: the oldest sounding voice is cut
  }

  void startVoice(const Region& r, int key, int velocity, bool held) {
    // Group 0 means no group; without this test it would match the default offBy of 0. The loop
    // runs before the new voice starts, so a region whose off_by is its own group cuts earlier
    // voices but not itself.
    if (r.group != 0) {
      for (SfzVoice& v : voices) {
        if (v.active() && v.region()->offBy == r.group) v.fastRelease();
      }
    }
    SfzVoice& voice = freeVoice();
    voice.start(r, instrument->samples.at(r.sampleIndex), key, velocity, sampleRate.load(std::memory_order_relaxed),
                wheel, nextAge++);
    // False for release regions, so a later note-off of the same key doesn't release them.
    voice.noteHeld = held;
  }

  void noteOn(int key, int velocity) {
    if (key < 0 || key > 127) return;
    // MIDI allows a note-on with velocity 0 to stand for a note-off.
    if (velocity <= 0) return noteOff(key);
    velocity = std::min(velocity, 127);
    // Returns before the held keys are counted, so holding a keyswitch doesn't turn First notes
    // into Legato ones.
    if (instrument->switchKeys[static_cast<std::size_t>(key)]) {
      currentSwitch.store(key, std::memory_order_relaxed);
      return;
    }
    // Read before this key is counted: the first key down sees 0 and plays First regions, a second
    // one sees 1 and plays Legato regions.
    const int heldBefore = heldKeys;
    noteVelocity[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(velocity);
    // A repeated note-on for a held key isn't counted twice, as a single note-off takes the key
    // out again.
    if (!keyHeld[static_cast<std::size_t>(key)]) {
      keyHeld[static_cast<std::size_t>(key)] = true;
      ++heldKeys;
    }
    // One draw is shared by all regions of the note, so of two regions with ranges 0..0.5 and
    // 0.5..1 exactly one passes. A draw for each region could let through both or neither.
    const double random = nextRandom();
    for (const int index : instrument->regionsByKey[static_cast<std::size_t>(key)]) {
      const Region& r = instrument->regions[static_cast<std::size_t>(index)];
      const bool triggers = r.trigger == Trigger::Attack || (r.trigger == Trigger::First && heldBefore == 0) ||
                            (r.trigger == Trigger::Legato && heldBefore > 0);
      if (triggers && regionMatches(r, velocity) && takesTurn(static_cast<std::size_t>(index), random)) {
        startVoice(r, key, velocity, true);
      }
    }
  }

  void noteOff(int key) {
    if (key < 0 || key > 127 || instrument->switchKeys[static_cast<std::size_t>(key)]) return;
    // A note-off for a key that isn't held, as after an all-notes-off, is ignored and starts no
    // release region.
    if (!keyHeld[static_cast<std::size_t>(key)]) return;
    keyHeld[static_cast<std::size_t>(key)] = false;
    --heldKeys;
    for (SfzVoice& v : voices) {
      if (!v.active() || v.key() != key || !v.noteHeld) continue;
      // With the pedal down the voice sounds on, marked as sustained, until controller sees the
      // pedal come up.
      if (pedalDown) {
        v.noteHeld = false;
        v.sustained = true;
      } else {
        v.release();
      }
    }
    const int velocity = noteVelocity[static_cast<std::size_t>(key)];
    const double random = nextRandom();
    for (const int index : instrument->regionsByKey[static_cast<std::size_t>(key)]) {
      const Region& r = instrument->regions[static_cast<std::size_t>(index)];
      if (r.trigger == Trigger::Release && regionMatches(r, velocity) &&
          takesTurn(static_cast<std::size_t>(index), random)) {
        startVoice(r, key, velocity, false);
      }
    }
  }

  void controller(int number, int value) {
    if (number < 0 || number > 127) return;
    value = std::clamp(value, 0, 127);
    ccValues[static_cast<std::size_t>(number)] = static_cast<std::uint8_t>(value);
    if (number == kSustainPedal) {
      const bool down = value >= 64;
      if (pedalDown && !down) {
        // Voices whose key is still down aren't marked as sustained, so they go on sounding.
        for (SfzVoice& v : voices) {
          if (v.active() && v.sustained) v.release();
        }
      }
      pedalDown = down;
    } else if (number == kAllSoundOff) {
      resetPlayingState();
    } else if (number == kAllNotesOff) {
      for (SfzVoice& v : voices) {
        if (v.active()) v.release();
      }
      keyHeld.fill(false);
      heldKeys = 0;
    }
  }

  void apply(const Event& e) {
    switch (e.type) {
      case EventType::NoteOn: noteOn(e.a, e.b); break;
      case EventType::NoteOff: noteOff(e.a); break;
      case EventType::Cc: controller(e.a, e.b); break;
      case EventType::PitchWheel:
        // Stored as well as sent to the sounding voices, because startVoice hands it to those that
        // start later.
        wheel = std::clamp(e.a, -8192, 8191);
        for (SfzVoice& v : voices) {
          if (v.active()) v.setPitchWheel(wheel);
        }
        break;
      case EventType::PolyAftertouch:
      case EventType::ChannelAftertouch: break;  // no opcode of ours listens to aftertouch
    }
  }

  void renderVoices(float* left, float* right, int frames, float scale) {
    for (SfzVoice& v : voices) {
      if (v.active()) v.render(left, right, frames, scale);
    }
  }
};

SfzPlayer::SfzPlayer() : impl_(std::make_unique<Impl>()) {}
SfzPlayer::~SfzPlayer() = default;

void SfzPlayer::setSampleRate(float sampleRate) {
  if (sampleRate > 0.0f) impl_->sampleRate.store(sampleRate, std::memory_order_relaxed);
}
void SfzPlayer::setSamplesPerBlock(int frames) {
  if (frames > 0) impl_->samplesPerBlock.store(frames, std::memory_order_relaxed);
}
float SfzPlayer::sampleRate() const { return impl_->sampleRate.load(std::memory_order_relaxed); }
int SfzPlayer::samplesPerBlock() const { return impl_->samplesPerBlock.load(std::memory_order_relaxed); }

bool SfzPlayer::loadSfzFile(const std::string& path) {
  Impl& s = *impl_;
  // The voices were started from the old instrument's regions and samples, so they are stopped
  // before it is destroyed.
  s.resetPlayingState();
  s.queued = 0;
  s.instrument.reset();
  s.currentSwitch.store(-1, std::memory_order_relaxed);
  auto instrument = std::make_unique<SfzInstrument>();
  if (!loadSfzInstrument(path, *instrument, s.lastError)) return false;
  s.lastError.clear();
  s.ccValues = instrument->initialCc;
  s.wheel = 0;
  s.currentSwitch.store(instrument->defaultSwitch, std::memory_order_relaxed);
  s.seqCounters.assign(instrument->regions.size(), 0);
  s.instrument = std::move(instrument);
  return true;
}

const std::string& SfzPlayer::lastError() const { return impl_->lastError; }

void SfzPlayer::noteOn(int delay, int key, int velocity) { impl_->push(delay, EventType::NoteOn, key, velocity); }
void SfzPlayer::noteOff(int delay, int key, int velocity) { impl_->push(delay, EventType::NoteOff, key, velocity); }
void SfzPlayer::cc(int delay, int number, int value) { impl_->push(delay, EventType::Cc, number, value); }
void SfzPlayer::polyAftertouch(int delay, int key, int value) {
  impl_->push(delay, EventType::PolyAftertouch, key, value);
}
void SfzPlayer::channelAftertouch(int delay, int value) { impl_->push(delay, EventType::ChannelAftertouch, value, 0); }
void SfzPlayer::pitchWheel(int delay, int value) { impl_->push(delay, EventType::PitchWheel, value, 0); }

void SfzPlayer::allSoundOff() { impl_->resetPlayingState(); }

void SfzPlayer::renderBlock(float* left, float* right, int frames) {
  Impl& s = *impl_;
  if (frames <= 0 || left == nullptr || right == nullptr) return;
  std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
  if (right != left) std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
  if (!s.instrument) {
    s.queued = 0;
    return;
  }
  // With one shared array both sides are summed into it, so halving gives their average.
  const float scale = right == left ? 0.5f : 1.0f;
  std::size_t e = 0;
  int position = 0;
  while (position < frames) {
    while (e < s.queued && s.queue[e].delay <= position) s.apply(s.queue[e++]);
    // Events due by now have been applied, so until lies past position and the loop moves on. With
    // 256 frames and events at 0, 100 and 300 it renders 0..100 and 100..256; the event at 300 is
    // applied after the loop.
    const int until = e < s.queued ? std::min(s.queue[e].delay, frames) : frames;
    s.renderVoices(left + position, right + position, until - position, scale);
    position = until;
  }
  while (e < s.queued) s.apply(s.queue[e++]);
  s.queued = 0;
  int active = 0;
  for (const SfzVoice& v : s.voices) active += v.active() ? 1 : 0;
  s.activeVoices.store(active, std::memory_order_relaxed);
}

int SfzPlayer::activeVoices() const { return impl_->activeVoices.load(std::memory_order_relaxed); }
int SfzPlayer::regionCount() const {
  return impl_->instrument ? static_cast<int>(impl_->instrument->regions.size()) : 0;
}
std::size_t SfzPlayer::preloadedSampleCount() const {
  return impl_->instrument ? impl_->instrument->samples.count() : 0;
}
// With an instrument loaded, the reference points into it and lasts only until the next
// loadSfzFile.
const std::vector<std::string>& SfzPlayer::unknownOpcodes() const {
  return impl_->instrument ? impl_->instrument->unknownOpcodes : impl_->noOpcodes;
}
std::uint64_t SfzPlayer::droppedEvents() const { return impl_->dropped.load(std::memory_order_relaxed); }
int SfzPlayer::currentSwitch() const { return impl_->currentSwitch.load(std::memory_order_relaxed); }

}  // namespace VELMOR::SFZ

#pragma once

// Velmor's SFZ player: one instrument, its voices and the events of the next block.
//
// Threads: loadSfzFile runs on a control thread while nothing renders;
// setSampleRate and setSamplesPerBlock may also come while blocks render (voices
// already sounding keep their rate). The event calls, allSoundOff and renderBlock
// run on one audio thread and never allocate, lock or call the system: samples are
// decoded and voices and the event queue allocated at load/construction time.
// activeVoices and currentSwitch may be read from any thread.
//
// Events take a delay in frames into the next renderBlock and are applied there in
// delay order (equal delays in call order). Delays at or past the block's end apply
// at its end; events beyond the queue's capacity are dropped and counted.
//
// Keyswitches: a key inside a region's sw_lokey..sw_hikey range, or named by a
// region's sw_last, selects that switch and plays no region itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VELMOR::SFZ {

class SfzPlayer {
 public:
  SfzPlayer();
  ~SfzPlayer();
  SfzPlayer(const SfzPlayer&) = delete;
  SfzPlayer& operator=(const SfzPlayer&) = delete;

  void setSampleRate(float sampleRate);
  void setSamplesPerBlock(int frames);
  float sampleRate() const;
  int samplesPerBlock() const;

  // Replaces the instrument; on failure nothing is loaded and lastError() says why.
  bool loadSfzFile(const std::string& path);
  const std::string& lastError() const;

  void noteOn(int delay, int key, int velocity);
  void noteOff(int delay, int key, int velocity);
  void cc(int delay, int number, int value);
  void polyAftertouch(int delay, int key, int value);
  void channelAftertouch(int delay, int value);
  void pitchWheel(int delay, int value);  // -8192..8191
  // At once: every voice stops and no key or pedal stays held.
  void allSoundOff();

  // Writes (does not add) `frames` frames. When left and right are the same
  // array it receives the average of both sides.
  void renderBlock(float* left, float* right, int frames);

  int activeVoices() const;
  int regionCount() const;
  std::size_t preloadedSampleCount() const;
  const std::vector<std::string>& unknownOpcodes() const;
  std::uint64_t droppedEvents() const;
  // The keyswitch last selected, -1 for none.
  int currentSwitch() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace VELMOR::SFZ

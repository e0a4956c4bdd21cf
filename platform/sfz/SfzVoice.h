#pragma once

// One sounding region: its sample read at a pitch ratio with linear interpolation,
// through its envelope and gains, added into the output.

#include <cstdint>

#include "sfz/SampleStore.h"
#include "sfz/SfzEnvelope.h"
#include "sfz/SfzRegion.h"

namespace VELMOR::SFZ {

class SfzVoice {
 public:
  void start(const Region& region, const Sample& sample, int key, int velocity, double outputRate, int pitchWheel,
             std::uint64_t age);
  // Note-off: one-shot regions play on regardless.
  void release();
  // Fades out quickly (cut by off_by, all notes off on a one-shot).
  void fastRelease();
  void kill() { active_ = false; }
  void setPitchWheel(int value);

  // Adds `frames` frames into left and right, scaled by `scale`.
  void render(float* left, float* right, int frames, float scale);

  bool active() const { return active_; }
  bool released() const { return released_; }
  int key() const { return key_; }
  std::uint64_t age() const { return age_; }
  const Region* region() const { return region_; }

  // Held by the sustain pedal after its note-off.
  bool sustained = false;
  // The key is still down (a release-triggered voice never is).
  bool noteHeld = false;

 private:
  const Region* region_ = nullptr;
  const Sample* sample_ = nullptr;
  SfzEnvelope envelope_;
  double position_ = 0.0;
  double baseStep_ = 1.0;
  double step_ = 1.0;
  float gainLeft_ = 1.0f;
  float gainRight_ = 1.0f;
  std::uint64_t age_ = 0;
  int key_ = -1;
  bool active_ = false;
  bool released_ = false;
};

}  // namespace VELMOR::SFZ

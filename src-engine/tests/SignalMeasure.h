#pragma once

// Measurements on rendered audio: pitch from zero crossings, levels in windows.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace VELMOR::TEST {

// Frequency of a steady tone from its rising zero crossings, each placed between
// samples by linear interpolation; 0 when fewer than two crossings are found.
inline double zeroCrossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
  to = std::min(to, x.size());
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

inline double centsBetween(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

inline float peakIn(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float peak = 0.0f;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

inline double keyFrequency(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

}  // namespace VELMOR::TEST

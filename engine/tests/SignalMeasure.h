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

// Frequency of a tone near `expected` Hz (harmonics allowed): the lag within 6 % of the
// expected period with the highest normalised autocorrelation, refined by a parabola.
inline double autocorrelationFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate,
                                       double expected) {
  to = std::min(to, x.size());
  const double period = rate / expected;
  const auto lo = static_cast<std::size_t>(std::floor(period * 0.94));
  const auto hi = static_cast<std::size_t>(std::ceil(period * 1.06));
  if (from + hi + 2 >= to) return 0.0;
  auto correlation = [&](std::size_t lag) {
    double sum = 0.0, e1 = 0.0, e2 = 0.0;
    for (std::size_t i = from; i + lag < to; ++i) {
      sum += static_cast<double>(x[i]) * x[i + lag];
      e1 += static_cast<double>(x[i]) * x[i];
      e2 += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    return e1 > 0.0 && e2 > 0.0 ? sum / std::sqrt(e1 * e2) : 0.0;
  };
  std::size_t best = lo;
  double bestValue = -2.0;
  for (std::size_t lag = lo; lag <= hi; ++lag) {
    const double v = correlation(lag);
    if (v > bestValue) {
      bestValue = v;
      best = lag;
    }
  }
  const double y0 = correlation(best - 1), y1 = bestValue, y2 = correlation(best + 1);
  const double denominator = y0 - 2.0 * y1 + y2;
  const double shift = denominator != 0.0 ? 0.5 * (y0 - y2) / denominator : 0.0;
  return rate / (static_cast<double>(best) + shift);
}

inline double centsBetween(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

inline float peakIn(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float peak = 0.0f;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

inline double keyFrequency(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

}  // namespace VELMOR::TEST

#pragma once

// The frequency of a steady tone by FFT: a Hann window, a radix-2 transform and
// the strongest bin placed between its neighbours by a parabola through their
// log magnitudes, which brings a bin of several hertz down to a few cents.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace VELMOR::TEST {

// The bins of a Hann-windowed radix-2 FFT of `count` samples of `x` from `from`; count must be a
// power of two.
inline std::vector<std::complex<double>> hannSpectrum(const std::vector<float>& x, std::size_t from,
                                                      std::size_t count) {
  std::vector<std::complex<double>> bins(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double hann =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
    bins[i] = static_cast<double>(x[from + i]) * hann;
  }
  for (std::size_t i = 1, j = 0; i < count; ++i) {
    std::size_t bit = count >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(bins[i], bins[j]);
  }
  for (std::size_t len = 2; len <= count; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < count; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = bins[i + k];
        const auto v = bins[i + k + len / 2] * wk;
        bins[i + k] = u + v;
        bins[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
  return bins;
}

// `count` samples of `x` from `from`; count must be a power of two.
inline double spectrumPeakFrequency(const std::vector<float>& x, std::size_t from, std::size_t count, double rate) {
  const std::vector<std::complex<double>> bins = hannSpectrum(x, from, count);
  std::size_t peak = 1;
  for (std::size_t k = 2; k + 1 < count / 2; ++k) {
    if (std::abs(bins[k]) > std::abs(bins[peak])) peak = k;
  }
  const double a = std::log(std::abs(bins[peak - 1]) + 1e-30);
  const double b = std::log(std::abs(bins[peak]) + 1e-30);
  const double c = std::log(std::abs(bins[peak + 1]) + 1e-30);
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(peak) + shift) * rate / static_cast<double>(count);
}

}  // namespace VELMOR::TEST

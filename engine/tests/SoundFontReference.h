#pragma once

// What a note of a SoundFont 2 bank should sound like by the format's own rules, worked out
// here from the file's bytes with none of the engine's code: a small reader of the preset,
// instrument and sample tables, and the energy of a held note from its sample (4-point cubic
// interpolation), pitch, volume
// envelope (decay of 100 dB over its time down to the sustain), initial attenuation (0.4 of
// its centibels) and the default velocity modulator (960 cB, negative concave: the gain goes
// with (velocity / 127)^2). Filters, LFOs and the modulation envelope are left out: the
// callers pass over zones that use them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VELMOR::TEST {

// The generators of one zone (preset zone added to instrument zone) and its sample.
struct ReferenceZone {
  std::map<int, int> gens;  // generator number -> summed amount (ranges kept apart)
  int loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
  std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 44100;
  int root = 60, correction = 0;

  int gen(int number, int fallback) const {
    const auto it = gens.find(number);
    return it == gens.end() ? fallback : it->second;
  }
  bool usesFilterOrModulation() const {
    return gen(8, 13500) < 13500 || gen(10, 0) != 0 || gen(11, 0) != 0 || gen(13, 0) != 0 || gen(5, 0) != 0 ||
           gen(6, 0) != 0;
  }
};

class ReferenceBank {
 public:
  // Empty `error` on success.
  explicit ReferenceBank(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes_.size() < 12 || std::memcmp(bytes_.data(), "RIFF", 4) != 0) {
      error = "not a RIFF file: " + path;
      return;
    }
    walk(12, bytes_.size());
    if (smpl_ == nullptr || phdr_.empty()) error = "no sample data or presets in " + path;
  }

  std::string error;

  // The zones of preset (bank, program) that sound for key and velocity.
  std::vector<ReferenceZone> zones(int bank, int program, int key, int velocity) const {
    std::vector<ReferenceZone> out;
    const std::size_t presets = phdr_.size() / 38;
    for (std::size_t p = 0; p + 1 < presets; ++p) {
      const std::uint8_t* h = phdr_.data() + p * 38;
      if (u16(h + 20) != program || u16(h + 22) != bank) continue;
      eachZone(pbag_, pgen_, u16(h + 24), u16(h + 38 + 24), [&](const std::map<int, int>& pz, const Ranges& pr) {
        const auto instrument = pz.find(41);
        if (instrument == pz.end() || !pr.holds(key, velocity)) return;
        const std::uint8_t* ih = inst_.data() + static_cast<std::size_t>(instrument->second) * 22;
        std::map<int, int> global;
        bool first = true;
        eachZone(ibag_, igen_, u16(ih + 20), u16(ih + 22 + 20), [&](const std::map<int, int>& iz, const Ranges& ir) {
          const bool isGlobal = iz.find(53) == iz.end();
          if (isGlobal) {
            if (first) global = iz;
            first = false;
            return;
          }
          first = false;
          if (!ir.holds(key, velocity)) return;
          ReferenceZone z;
          z.gens = global;
          for (const auto& [g, a] : iz) z.gens[g] = a;
          for (const auto& [g, a] : pz) {
            if (g != 41) z.gens[g] += a;
          }
          const std::uint8_t* s = shdr_.data() + static_cast<std::size_t>(z.gens[53]) * 46;
          z.start = u32(s + 20);
          z.end = u32(s + 24);
          z.loopStart = u32(s + 28);
          z.loopEnd = u32(s + 32);
          z.rate = u32(s + 36);
          z.root = s[40];
          z.correction = static_cast<std::int8_t>(s[41]);
          out.push_back(z);
        });
      });
    }
    return out;
  }

  // The energy (sum over frames of left^2 + right^2, at an equal-power pan) of key at
  // velocity, held for `frames` frames at output rate `rate`.
  double heldNoteEnergy(const std::vector<ReferenceZone>& zones, int key, int velocity, int frames, double rate) const {
    double energy = 0.0;
    for (const ReferenceZone& z : zones) {
      const int root = z.gen(58, -1) >= 0 ? z.gen(58, -1) : z.root;
      const double cents = (key - root) * z.gen(56, 100) + z.gen(51, 0) * 100.0 + z.gen(52, 0) + z.correction;
      const double step = z.rate / rate * std::exp2(cents / 1200.0);
      const double start = z.start + z.gen(0, 0) + 32768.0 * z.gen(4, 0);
      const double end = z.end + z.gen(1, 0) + 32768.0 * z.gen(12, 0);
      const double loopStart = z.loopStart + z.gen(2, 0) + 32768.0 * z.gen(45, 0);
      const double loopEnd = z.loopEnd + z.gen(3, 0) + 32768.0 * z.gen(50, 0);
      const int mode = z.gen(54, 0) & 3;
      const bool loops = (mode == 1 || mode == 3) && loopStart < loopEnd;
      auto seconds = [](int timecents) { return timecents <= -12000 ? 0.0 : std::exp2(timecents / 1200.0); };
      const double delay = seconds(z.gen(33, -12000)) * rate;
      const double attack = seconds(z.gen(34, -12000)) * rate;
      const double hold = seconds(z.gen(35, -12000)) * rate;
      const double decay = seconds(z.gen(36, -12000)) * rate;
      const double sustainDb = -std::max(0, z.gen(37, 0)) / 10.0;
      const double attenuationCb = 0.4 * std::clamp(z.gen(48, 0), 0, 1440) + velocityAttenuationCb(velocity);
      const double gain = std::pow(10.0, -std::min(attenuationCb, 1440.0) / 200.0);
      double position = start;
      for (int f = 0; f < frames && position < end; ++f, position += step) {
        if (loops && position >= loopEnd) position -= loopEnd - loopStart;
        const double x = interpolated(position, loops, loopStart, loopEnd);
        double level = 0.0;
        const double n = f - delay;
        if (n < 0) {
          level = 0.0;
        } else if (n < attack) {
          level = n / attack;
        } else if (n < attack + hold) {
          level = 1.0;
        } else {
          const double db = std::max(-100.0 * (n - attack - hold) / std::max(decay, 1.0), sustainDb);
          level = db <= -100.0 ? 0.0 : std::pow(10.0, db / 20.0);
        }
        const double y = x * level * gain;
        energy += y * y;
      }
    }
    return energy;
  }

  // The default velocity modulator's attenuation: 960 x concave((127 - v) / 127).
  static double velocityAttenuationCb(int velocity) {
    if (velocity >= 127) return 0.0;
    if (velocity <= 0) return 960.0;
    return std::min(960.0, -400.0 * std::log10(velocity / 127.0));
  }

 private:
  struct Ranges {
    int loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
    bool holds(int key, int velocity) const {
      return key >= loKey && key <= hiKey && velocity >= loVel && velocity <= hiVel;
    }
  };

  static std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
  static std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<std::uint32_t>(p[3]) << 24);
  }

  double sample(std::size_t i) const {
    return i < smplCount_ ? static_cast<std::int16_t>(u16(smpl_ + 2 * i)) / 32768.0 : 0.0;
  }

  // The sample's signal at a fractional position by the 4-point cubic Hermite (Catmull-Rom)
  // interpolation that the player is held to (the format leaves the interpolation open; an
  // ideal band-limited one would keep up to 2.5 dB more of the brightest 22 kHz samples);
  // past a loop's end the loop's start follows.
  double interpolated(double position, bool loops, double loopStart, double loopEnd) const {
    const auto i = static_cast<std::int64_t>(position);
    const double t = position - static_cast<double>(i);
    auto at = [&](std::int64_t k) {
      if (loops && k >= static_cast<std::int64_t>(loopEnd)) k -= static_cast<std::int64_t>(loopEnd - loopStart);
      return k < 0 ? 0.0 : sample(static_cast<std::size_t>(k));
    };
    const double xm1 = at(i > 0 ? i - 1 : 0), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
    return x0 + 0.5 * t * (x1 - xm1 + t * (2.0 * xm1 - 5.0 * x0 + 4.0 * x1 - x2 + t * (3.0 * (x0 - x1) + x2 - xm1)));
  }

  template <typename Visit>
  void eachZone(const std::vector<std::uint8_t>& bags, const std::vector<std::uint8_t>& gens, std::size_t firstBag,
                std::size_t endBag, Visit visit) const {
    for (std::size_t b = firstBag; b < endBag && (b + 1) * 4 + 4 <= bags.size(); ++b) {
      std::map<int, int> z;
      Ranges r;
      for (std::size_t g = u16(bags.data() + b * 4); g < u16(bags.data() + (b + 1) * 4) && g * 4 + 4 <= gens.size();
           ++g) {
        const int oper = u16(gens.data() + g * 4);
        const std::uint16_t raw = u16(gens.data() + g * 4 + 2);
        if (oper == 43) {
          r.loKey = raw & 0xFF;
          r.hiKey = raw >> 8;
        } else if (oper == 44) {
          r.loVel = raw & 0xFF;
          r.hiVel = raw >> 8;
        } else {
          z[oper] = oper == 41 || oper == 53 ? raw : static_cast<std::int16_t>(raw);
        }
      }
      visit(z, r);
    }
  }

  void walk(std::size_t from, std::size_t to) {
    for (std::size_t at = from; at + 8 <= to;) {
      const std::string id(reinterpret_cast<const char*>(bytes_.data() + at), 4);
      const std::uint32_t size = u32(bytes_.data() + at + 4);
      const std::size_t body = at + 8;
      if (body + size > to) return;
      if (id == "LIST") {
        walk(body + 4, body + size);
      } else {
        const std::vector<std::uint8_t> data(bytes_.begin() + static_cast<std::ptrdiff_t>(body),
                                             bytes_.begin() + static_cast<std::ptrdiff_t>(body + size));
        if (id == "smpl") {
          smpl_ = bytes_.data() + body;
          smplCount_ = size / 2;
        } else if (id == "phdr") {
          phdr_ = data;
        } else if (id == "pbag") {
          pbag_ = data;
        } else if (id == "pgen") {
          pgen_ = data;
        } else if (id == "inst") {
          inst_ = data;
        } else if (id == "ibag") {
          ibag_ = data;
        } else if (id == "igen") {
          igen_ = data;
        } else if (id == "shdr") {
          shdr_ = data;
        }
      }
      at = body + size + (size & 1);
    }
  }

  std::vector<std::uint8_t> bytes_;
  const std::uint8_t* smpl_ = nullptr;
  std::size_t smplCount_ = 0;
  std::vector<std::uint8_t> phdr_, pbag_, pgen_, inst_, ibag_, igen_, shdr_;
};

}  // namespace VELMOR::TEST

#pragma once

// Builds SoundFont 2 banks in memory for the synthesizer's tests: sine samples,
// presets and instruments with ranged zones, and helpers to damage the bytes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VELMOR::TEST {

struct Gen {
  std::uint16_t oper;
  std::uint16_t amount;
};

inline Gen keyRange(int lo, int hi) { return {43, static_cast<std::uint16_t>(lo | (hi << 8))}; }
inline Gen velRange(int lo, int hi) { return {44, static_cast<std::uint16_t>(lo | (hi << 8))}; }
inline Gen instrument(int index) { return {41, static_cast<std::uint16_t>(index)}; }
inline Gen sampleId(int index) { return {53, static_cast<std::uint16_t>(index)}; }
inline Gen amount(std::uint16_t oper, int value) {
  return {oper, static_cast<std::uint16_t>(static_cast<std::int16_t>(value))};
}

using Zone = std::vector<Gen>;

struct TestSampleHeader {
  std::string name;
  std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 44100;
  std::uint8_t root = 60;
  std::int8_t correction = 0;
};

struct TestInstrument {
  std::string name;
  std::vector<Zone> zones;
};

struct TestPreset {
  std::string name;
  std::uint16_t preset = 0, bank = 0;
  std::vector<Zone> zones;
};

struct TestBank {
  std::vector<std::int16_t> samples;
  std::vector<TestSampleHeader> headers;
  std::vector<TestInstrument> instruments;
  std::vector<TestPreset> presets;
  bool with24BitChunk = false;

  // A looped sine of `frequency` Hz recorded at `rate` with root key `root`; returns its header index.
  int addSine(double frequency, std::uint32_t rate, std::uint8_t root, std::uint32_t frames = 4410) {
    const auto start = static_cast<std::uint32_t>(samples.size());
    // Whole periods, so the loop joins without a click.
    const double period = rate / frequency;
    const auto periods = static_cast<std::uint32_t>(frames / period);
    const auto length = static_cast<std::uint32_t>(std::lround(periods * period));
    for (std::uint32_t i = 0; i < length; ++i) {
      samples.push_back(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * frequency * i / rate))));
    }
    for (int i = 0; i < 46; ++i) samples.push_back(0);  // the format's silent tail
    TestSampleHeader h;
    h.name = "sine" + std::to_string(headers.size());
    h.start = start;
    h.end = start + length;
    h.loopStart = start;
    h.loopEnd = start + length;
    h.rate = rate;
    h.root = root;
    headers.push_back(h);
    return static_cast<int>(headers.size()) - 1;
  }

  std::vector<std::uint8_t> bytes() const;
};

namespace detail {

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void putId(std::vector<std::uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }
inline void putName(std::vector<std::uint8_t>& b, const std::string& name) {
  char text[20] = {};
  std::memcpy(text, name.data(), std::min<std::size_t>(name.size(), 20));
  b.insert(b.end(), text, text + 20);
}
inline void chunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& data) {
  putId(out, id);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}
inline void list(std::vector<std::uint8_t>& out, const char* outer, const char* form,
                 const std::vector<std::uint8_t>& data) {
  putId(out, outer);
  put32(out, static_cast<std::uint32_t>(data.size() + 4));
  putId(out, form);
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace detail

inline std::vector<std::uint8_t> TestBank::bytes() const {
  using namespace detail;
  std::vector<std::uint8_t> info, sdta, pdta;
  chunk(info, "ifil", {2, 0, 1, 0});
  std::vector<std::uint8_t> smpl;
  for (std::int16_t s : samples) put16(smpl, static_cast<std::uint16_t>(s));
  chunk(sdta, "smpl", smpl);
  if (with24BitChunk) chunk(sdta, "sm24", std::vector<std::uint8_t>(samples.size() + (samples.size() & 1), 0x7F));

  std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  auto zonesOut = [](const std::vector<Zone>& zones, std::vector<std::uint8_t>& bag, std::vector<std::uint8_t>& gen,
                     std::uint32_t& bagCount, std::uint32_t& genCount) {
    for (const Zone& z : zones) {
      put16(bag, genCount);
      put16(bag, 0);
      ++bagCount;
      for (const Gen& g : z) {
        put16(gen, g.oper);
        put16(gen, g.amount);
        ++genCount;
      }
    }
  };
  std::uint32_t pbags = 0, pgens = 0, ibags = 0, igens = 0;
  for (const TestPreset& p : presets) {
    putName(phdr, p.name);
    put16(phdr, p.preset);
    put16(phdr, p.bank);
    put16(phdr, pbags);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    zonesOut(p.zones, pbag, pgen, pbags, pgens);
  }
  putName(phdr, "EOP");
  for (int i = 0; i < 3; ++i) put16(phdr, i == 2 ? pbags : 0);
  for (int i = 0; i < 3; ++i) put32(phdr, 0);
  put16(pbag, pgens);
  put16(pbag, 0);
  pmod.assign(10, 0);
  pgen.insert(pgen.end(), 4, 0);
  for (const TestInstrument& i : instruments) {
    putName(inst, i.name);
    put16(inst, ibags);
    zonesOut(i.zones, ibag, igen, ibags, igens);
  }
  putName(inst, "EOI");
  put16(inst, ibags);
  put16(ibag, igens);
  put16(ibag, 0);
  imod.assign(10, 0);
  igen.insert(igen.end(), 4, 0);
  for (const TestSampleHeader& h : headers) {
    putName(shdr, h.name);
    for (std::uint32_t v : {h.start, h.end, h.loopStart, h.loopEnd, h.rate}) put32(shdr, v);
    shdr.push_back(h.root);
    shdr.push_back(static_cast<std::uint8_t>(h.correction));
    put16(shdr, 0);
    put16(shdr, 1);
  }
  putName(shdr, "EOS");
  shdr.insert(shdr.end(), 26, 0);
  chunk(pdta, "phdr", phdr);
  chunk(pdta, "pbag", pbag);
  chunk(pdta, "pmod", pmod);
  chunk(pdta, "pgen", pgen);
  chunk(pdta, "inst", inst);
  chunk(pdta, "ibag", ibag);
  chunk(pdta, "imod", imod);
  chunk(pdta, "igen", igen);
  chunk(pdta, "shdr", shdr);

  std::vector<std::uint8_t> body;
  list(body, "LIST", "INFO", info);
  list(body, "LIST", "sdta", sdta);
  list(body, "LIST", "pdta", pdta);
  std::vector<std::uint8_t> out;
  list(out, "RIFF", "sfbk", body);
  return out;
}

// Offset of the first chunk header with this id (or of a LIST's form type), or npos.
inline std::size_t findChunk(const std::vector<std::uint8_t>& bytes, const char* id) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
  }
  return std::string::npos;
}

inline void write32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void write16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace VELMOR::TEST

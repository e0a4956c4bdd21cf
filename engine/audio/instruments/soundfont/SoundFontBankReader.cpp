// Reads a SoundFont 2 bank (RIFF form "sfbk") into sorted presets with fully
// resolved regions and one float sample array. A damaged bank is refused with a
// reason; no index or range read from the file is trusted before it is checked.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/instruments/soundfont/SoundFontBank.h"
#include "audio/instruments/soundfont/SoundFontGenerators.h"
#include "audio/instruments/soundfont/SoundFontLimits.h"

namespace AUDIO_PROCESSING {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Chunk {
  std::array<char, 4> id{};
  std::uint32_t size = 0;
  bool is(const char* name) const { return std::memcmp(id.data(), name, 4) == 0; }
};

// A short read counts as a failure: bytes that were not read are never used.
bool readExact(BankStream& stream, void* destination, std::size_t byteCount) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t done = 0;
  while (done < byteCount) {
    const std::size_t n = stream.read(out + done, byteCount - done);
    if (n == 0) return false;
    done += n;
  }
  return true;
}

// Grows the buffer only as far as the stream really delivers bytes.
bool readData(BankStream& stream, std::uint32_t size, Bytes& out) {
  out.clear();
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece = std::min<std::size_t>(SoundFontLimits::kReadPieceBytes, size - done);
    out.resize(done + piece);
    if (!readExact(stream, out.data() + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool validIdByte(char c) { return c >= 33 && c <= 121; }

// One chunk header inside a parent whose unread remainder is *parentLeft (none at the
// top); `consumed` counts the header bytes taken from the stream, even on failure.
bool readChunkHeader(BankStream& stream, std::uint64_t* parentLeft, Chunk& chunk, std::uint64_t& consumed) {
  consumed = 0;
  if (parentLeft != nullptr && *parentLeft < 8) return false;
  std::uint8_t header[8];
  if (!readExact(stream, header, 4)) return false;
  consumed = 4;
  std::memcpy(chunk.id.data(), header, 4);
  if (!validIdByte(chunk.id[0])) return false;
  if (!readExact(stream, header + 4, 4)) return false;
  consumed = 8;
  chunk.size = u32(header + 4);
  if (parentLeft != nullptr && 8 + static_cast<std::uint64_t>(chunk.size) > *parentLeft) return false;
  const bool riff = chunk.is("RIFF");
  if (riff && parentLeft != nullptr) return false;
  if (riff || chunk.is("LIST")) {
    if (chunk.size < 4 || !readExact(stream, chunk.id.data(), 4)) return false;
    consumed = 12;
    if (!validIdByte(chunk.id[0])) return false;
    chunk.size -= 4;
  }
  if (parentLeft != nullptr) *parentLeft -= 8 + static_cast<std::uint64_t>(chunk.size) + (consumed - 8);
  return true;
}

// Reads the children of a chunk with `left` bytes of content. A child that cannot be
// read ends the parent: what came before counts, and the rest of the parent is
// skipped so that reading goes on after it. False when the stream itself failed.
template <typename OnChunk>
bool readChildren(BankStream& stream, std::uint64_t left, OnChunk onChunk) {
  for (;;) {
    if (left < 8) return left == 0 || stream.skip(left);
    Chunk chunk;
    std::uint64_t consumed = 0;
    if (!readChunkHeader(stream, &left, chunk, consumed)) return consumed > 0 && stream.skip(left - consumed);
    if (!onChunk(chunk)) return false;
  }
}

struct Table {
  Bytes data;
  std::size_t recordSize = 0;
  std::size_t count = 0;
  bool present = false;
  const std::uint8_t* record(std::size_t i) const { return data.data() + i * recordSize; }
};

struct RawBank {
  Table phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  Bytes smpl;
  bool samplesPresent = false;
};

struct RecordChunk {
  const char* id;
  std::size_t recordSize;
  Table RawBank::*table;
};

constexpr RecordChunk kRecordChunks[] = {
    {"phdr", 38, &RawBank::phdr}, {"pbag", 4, &RawBank::pbag},  {"pmod", 10, &RawBank::pmod},
    {"pgen", 4, &RawBank::pgen},  {"inst", 22, &RawBank::inst}, {"ibag", 4, &RawBank::ibag},
    {"imod", 10, &RawBank::imod}, {"igen", 4, &RawBank::igen},  {"shdr", 46, &RawBank::shdr},
};

// Reads the record tables; a chunk that is not one, or whose size is not a whole
// number of records, is skipped.
bool readPdta(BankStream& stream, std::uint64_t left, RawBank& raw) {
  return readChildren(stream, left, [&](const Chunk& chunk) {
    const RecordChunk* kind = nullptr;
    for (const RecordChunk& k : kRecordChunks) {
      if (chunk.is(k.id)) kind = &k;
    }
    if (kind == nullptr || chunk.size % kind->recordSize != 0 || (raw.*(kind->table)).present) {
      return stream.skip(chunk.size);
    }
    Table& table = raw.*(kind->table);
    if (!readData(stream, chunk.size, table.data)) return false;
    table.recordSize = kind->recordSize;
    table.count = chunk.size / kind->recordSize;
    table.present = true;
    return true;
  });
}

// Reads the first sample chunk of at least one sample; 24-bit extensions and the rest are skipped.
bool readSdta(BankStream& stream, std::uint64_t left, RawBank& raw) {
  return readChildren(stream, left, [&](const Chunk& chunk) {
    if (!chunk.is("smpl") || chunk.size < 2 || raw.samplesPresent) return stream.skip(chunk.size);
    if (!readData(stream, chunk.size, raw.smpl)) return false;
    raw.samplesPresent = true;
    return true;
  });
}

struct Generator {
  std::uint16_t oper = 0;
  std::uint16_t amount = 0;
};

Generator generatorAt(const Table& gens, std::size_t i) { return {u16(gens.record(i)), u16(gens.record(i) + 2)}; }

// The zone range [first, last) of header `index` of a table whose last record only
// marks the end, and each zone's generator range, checked against their tables.
struct ZoneRanges {
  const Table& headers;
  std::size_t bagOffset;  // offset of the first-zone field in a header record
  const Table& bags;
  const Table& gens;

  bool zones(std::size_t index, std::size_t& first, std::size_t& last) const {
    first = u16(headers.record(index) + bagOffset);
    last = u16(headers.record(index + 1) + bagOffset);
    return first <= last && last < bags.count;
  }
  bool generators(std::size_t zone, std::size_t& first, std::size_t& last) const {
    first = u16(bags.record(zone));
    last = u16(bags.record(zone + 1));
    return first <= last && last <= gens.count;
  }
};

void readName(const std::uint8_t* record, std::string& name) {
  char text[20];
  std::memcpy(text, record, 20);
  text[19] = '\0';
  name = text;
}

bool overlap(std::uint8_t lo1, std::uint8_t hi1, std::uint8_t lo2, std::uint8_t hi2) {
  return lo1 <= hi2 && lo2 <= hi1;
}

// Puts the sample header's addresses, root key, correction and rate on the region and
// brings every address inside the sample array; false when nothing would be left to play.
bool applySampleHeader(SoundFontRegion& r, const std::uint8_t* header, std::size_t sampleCount) {
  const std::int64_t count = static_cast<std::int64_t>(sampleCount);
  const std::uint32_t start = u32(header + 20);
  const std::uint32_t end = u32(header + 24);
  const std::uint32_t loopStart = u32(header + 28);
  const std::uint32_t loopEnd = u32(header + 32);
  r.offset += start;
  r.end += end;
  r.loopStart += loopStart;
  r.loopEnd += loopEnd;
  if (loopEnd != 0) r.loopEnd -= 1;
  r.loopEnd = std::clamp<std::int64_t>(r.loopEnd, 0, count);
  if (r.pitchKeyCenter == -1) r.pitchKeyCenter = header[40];
  r.pitchKeyCenter = std::clamp(r.pitchKeyCenter, 0, 127);
  r.tune += static_cast<std::int8_t>(header[41]);
  r.sampleRate = u32(header + 36);
  r.end = (r.end > 0 && r.end < count) ? r.end + 1 : count;
  r.loopStart = std::clamp<std::int64_t>(r.loopStart, 0, r.loopEnd);
  r.offset = std::max<std::int64_t>(r.offset, 0);
  return r.offset < r.end;
}

class PresetBuilder {
 public:
  PresetBuilder(const RawBank& raw, std::size_t sampleCount, std::string& error)
      : raw_(raw),
        sampleCount_(sampleCount),
        error_(error),
        presetZones_{raw.phdr, 24, raw.pbag, raw.pgen},
        instrumentZones_{raw.inst, 20, raw.ibag, raw.igen} {}

  bool build(std::size_t presetIndex, SoundFontPreset& preset) {
    const std::uint8_t* header = raw_.phdr.record(presetIndex);
    readName(header, preset.name);
    preset.preset = u16(header + 20);
    preset.bank = u16(header + 22);
    std::size_t first = 0, last = 0;
    if (!presetZones_.zones(presetIndex, first, last)) {
      return fail("preset " + std::to_string(presetIndex) + " names zones outside the preset zone table");
    }
    SoundFontRegion global = relativeDefaults();
    for (std::size_t zone = first; zone < last; ++zone) {
      std::size_t g0 = 0, g1 = 0;
      if (!presetZones_.generators(zone, g0, g1)) {
        return fail("preset zone " + std::to_string(zone) + " names generators outside the generator table");
      }
      SoundFontRegion presetRegion = global;
      bool hadInstrument = false;
      for (std::size_t g = g0; g < g1; ++g) {
        const Generator gen = generatorAt(raw_.pgen, g);
        if (gen.oper == SoundFontGenerators::kInstrument) {
          hadInstrument = true;
          // The last instrument record only marks the end of the one before it.
          if (gen.amount + 1u < raw_.inst.count && !addInstrument(gen.amount, presetRegion, preset)) return false;
        } else {
          SoundFontGenerators::set(presetRegion, gen.oper, gen.amount);
        }
      }
      if (zone == first && !hadInstrument) global = presetRegion;
    }
    return true;
  }

 private:
  static SoundFontRegion relativeDefaults() {
    SoundFontRegion r;
    r = SoundFontRegion{};
    r.ampEnv = SoundFontEnvelope{0, 0, 0, 0, 0, 0, 0, 0};
    r.modEnv = r.ampEnv;
    r.initialFilterFc = 0;
    r.pitchKeyCenter = 60;
    r.pitchKeyTrack = 0;
    r.delayModLfo = 0;
    r.delayVibLfo = 0;
    return r;
  }

  bool addInstrument(std::size_t instrument, const SoundFontRegion& presetRegion, SoundFontPreset& preset) {
    std::size_t first = 0, last = 0;
    if (!instrumentZones_.zones(instrument, first, last)) {
      return fail("instrument " + std::to_string(instrument) + " names zones outside the instrument zone table");
    }
    SoundFontRegion instrumentRegion;
    for (std::size_t zone = first; zone < last; ++zone) {
      std::size_t g0 = 0, g1 = 0;
      if (!instrumentZones_.generators(zone, g0, g1)) {
        return fail("instrument zone " + std::to_string(zone) + " names generators outside the generator table");
      }
      SoundFontRegion zoneRegion = instrumentRegion;
      bool hadSample = false;
      for (std::size_t g = g0; g < g1; ++g) {
        const Generator gen = generatorAt(raw_.igen, g);
        if (gen.oper != SoundFontGenerators::kSampleId) {
          SoundFontGenerators::set(zoneRegion, gen.oper, gen.amount);
          continue;
        }
        hadSample = true;
        if (gen.amount >= raw_.shdr.count) continue;  // no such sample header: the zone plays nothing
        if (!overlap(zoneRegion.loKey, zoneRegion.hiKey, presetRegion.loKey, presetRegion.hiKey) ||
            !overlap(zoneRegion.loVel, zoneRegion.hiVel, presetRegion.loVel, presetRegion.hiVel)) {
          continue;
        }
        SoundFontRegion region = zoneRegion;
        region.loKey = std::max(region.loKey, presetRegion.loKey);
        region.hiKey = std::min(region.hiKey, presetRegion.hiKey);
        region.loVel = std::max(region.loVel, presetRegion.loVel);
        region.hiVel = std::min(region.hiVel, presetRegion.hiVel);
        SoundFontGenerators::merge(region, presetRegion);
        SoundFontGenerators::envelopeToSeconds(region.ampEnv, true);
        SoundFontGenerators::envelopeToSeconds(region.modEnv, false);
        region.delayModLfo = SoundFontGenerators::lfoDelaySeconds(region.delayModLfo);
        region.delayVibLfo = SoundFontGenerators::lfoDelaySeconds(region.delayVibLfo);
        if (!applySampleHeader(region, raw_.shdr.record(gen.amount), sampleCount_)) continue;
        preset.regions.push_back(region);
      }
      if (zone == first && !hadSample) instrumentRegion = zoneRegion;
    }
    return true;
  }

  bool fail(const std::string& reason) {
    error_ = reason;
    return false;
  }

  const RawBank& raw_;
  std::size_t sampleCount_;
  std::string& error_;
  ZoneRanges presetZones_;
  ZoneRanges instrumentZones_;
};

std::unique_ptr<SoundFontBank> buildBank(RawBank& raw, std::string& error) {
  auto bank = std::make_unique<SoundFontBank>();
  const std::size_t count = raw.smpl.size() / 2;
  bank->sampleCount = count;
  bank->samples.resize(count + SoundFontLimits::kGuardSamples, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    bank->samples[i] = static_cast<float>(static_cast<std::int16_t>(u16(raw.smpl.data() + 2 * i))) / 32767.0f;
  }
  Bytes().swap(raw.smpl);

  if (raw.phdr.count < 2) {
    error = "the bank holds no preset";
    return nullptr;
  }
  const std::size_t presetCount = raw.phdr.count - 1;
  bank->presets.resize(presetCount);
  PresetBuilder builder(raw, count, error);
  for (std::size_t i = 0; i < presetCount; ++i) {
    if (!builder.build(i, bank->presets[i])) return nullptr;
  }
  std::stable_sort(bank->presets.begin(), bank->presets.end(), [](const SoundFontPreset& a, const SoundFontPreset& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.preset < b.preset;
  });
  return bank;
}

std::unique_ptr<SoundFontBank> readBank(BankStream& stream, std::string& error) {
  Chunk top;
  std::uint64_t consumed = 0;
  if (!readChunkHeader(stream, nullptr, top, consumed) || !top.is("sfbk")) {
    error = "not a SoundFont 2 bank (no RIFF form sfbk)";
    return nullptr;
  }
  RawBank raw;
  readChildren(stream, top.size, [&](const Chunk& chunk) {
    if (chunk.is("pdta")) return readPdta(stream, chunk.size, raw);
    if (chunk.is("sdta")) return readSdta(stream, chunk.size, raw);
    return stream.skip(chunk.size);
  });
  if (!raw.samplesPresent) {
    error = "the bank has no sample data";
    return nullptr;
  }
  for (const RecordChunk& kind : kRecordChunks) {
    if (!(raw.*(kind.table)).present) {
      error = std::string("the bank has no usable ") + kind.id + " table";
      return nullptr;
    }
  }
  return buildBank(raw, error);
}

}  // namespace

std::unique_ptr<SoundFontBank> readSoundFontBank(BankStream& stream, std::string& error) {
  error.clear();
  try {
    return readBank(stream, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the bank";
    return nullptr;
  } catch (const std::length_error&) {
    error = "not enough memory for the bank";
    return nullptr;
  }
}

}  // namespace AUDIO_PROCESSING

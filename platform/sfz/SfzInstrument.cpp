/*
 * Loads an SFZ instrument in two passes. First the text reader feeds headers and opcodes to
 * InstrumentBuilder, which collects finished regions; then each region's sample is decoded and its
 * open values are settled against that sample. Last, the regions are indexed by key. Text is
 * parsed completely before any audio is read, so a syntax error costs no decoding. On failure the
 * output may be partly filled and should not be used.
 */
#include "sfz/SfzInstrument.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "sfz/SfzFiles.h"
#include "sfz/SfzLimits.h"
#include "sfz/SfzOpcodes.h"
#include "sfz/SfzText.h"

namespace VELMOR::SFZ {
namespace {

// Gives messages such as "kit.sfz:12: reason".
std::string located(const TextLocation& at, const std::string& reason) {
  return std::string(at.file) + ":" + std::to_string(at.line) + ": " + reason;
}

std::string withSlashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Turns the header/opcode stream into regions. Each header level keeps a template
// region: <global> starts from the defaults, <master> from the global one, <group>
// from the innermost level above it and <region> likewise, so inheritance costs one
// copy per header instead of replaying opcode lists.
class InstrumentBuilder final : public SfzTextSink {
 public:
  InstrumentBuilder(std::string folder, SfzInstrument& out) : folder_(std::move(folder)), out_(out) {}

  // A region is complete only when the next header arrives, so the open one is stored before
  // anything else changes.
  bool onHeader(std::string_view name, const TextLocation& at, std::string& error) override {
    if (!finishRegion(error)) return false;
    if (name == "control") {
      level_ = Level::Control;
    } else if (name == "global") {
      // A new global level forgets all earlier inheritance; clearing the flags keeps a stale
      // master or group from being picked up by later regions.
      global_ = Region{};
      hasMaster_ = hasGroup_ = false;
      level_ = Level::Global;
    } else if (name == "master") {
      master_ = global_;
      hasMaster_ = true;
      hasGroup_ = false;
      level_ = Level::Master;
    } else if (name == "group") {
      group_ = hasMaster_ ? master_ : global_;
      hasGroup_ = true;
      level_ = Level::Group;
    } else if (name == "region") {
      // Copies the innermost template in force, which already contains the levels above it as they
      // stood when its own header was read. Later opcodes then override single values.
      region_ = hasGroup_ ? group_ : hasMaster_ ? master_ : global_;
      // Set after the copy, which would otherwise bring in the template's line.
      region_.line = at.line;
      regionFile_ = std::string(at.file);
      level_ = Level::Region;
    } else {
      noteUnknown("<" + std::string(name) + ">");
      // The templates are left alone, so a region after an unknown header still inherits from its
      // group.
      level_ = Level::Ignored;  // its opcodes mean nothing to us
    }
    return true;
  }

  bool onOpcode(std::string_view name, std::string_view value, const TextLocation& at, std::string& error) override {
    switch (level_) {
      case Level::None: error = located(at, "opcode '" + std::string(name) + "' before any header"); return false;
      case Level::Ignored: return true;
      case Level::Control: return controlOpcode(name, value, at, error);
      default: break;
    }
    Region& target = level_ == Level::Global   ? global_
                     : level_ == Level::Master ? master_
                     : level_ == Level::Group  ? group_
                                               : region_;
    // Declared outside the block because value is only a view and will point into this string.
    std::string resolved;
    if (name == "sample" && !value.empty()) {
      const std::string sample = withSlashes(value);
      // With folder "/kits" and default path "wav/", the value "kick\a.wav" becomes
      // "/kits/wav/kick/a.wav". The default path in force at this moment counts; a later change
      // leaves this sample as it is.
      resolved = sample.front() == '/' ? sample : folder_ + "/" + defaultPath_ + sample;
      value = resolved;
    }
    std::string why;
    // An unknown opcode is only noted and loading goes on, while a bad value for a known one stops
    // it.
    switch (applyRegionOpcode(target, name, value, why)) {
      case OpcodeStatus::Applied: return true;
      case OpcodeStatus::Unknown: noteUnknown(std::string(name)); return true;
      case OpcodeStatus::BadValue: error = located(at, why); return false;
    }
    return true;
  }

  bool finish(std::string& error) { return finishRegion(error); }
  // The file each region stands in, for messages about its sample.
  std::vector<std::string> takeRegionFiles() { return std::move(regionFiles_); }

 private:
  enum class Level { None, Control, Global, Master, Group, Region, Ignored };

  bool controlOpcode(std::string_view name, std::string_view value, const TextLocation& at, std::string& error) {
    if (name == "default_path") {
      defaultPath_ = withSlashes(value);
      // The path is joined to sample names without a separator, so "wav" is stored as "wav/". An
      // empty one stays empty.
      if (!defaultPath_.empty() && defaultPath_.back() != '/') defaultPath_ += '/';
      return true;
    }
    if (const int cc = ccSuffix(name, "set_cc"); cc >= 0) {
      long long v = 0;
      if (!parseInteger(value, v)) {
        error = located(at, std::string(name) + ": '" + std::string(value.substr(0, 64)) + "' is not an integer");
        return false;
      }
      // Out-of-range values are pulled in and not refused: 200 becomes 127 and -5 becomes 0.
      out_.initialCc[static_cast<std::size_t>(cc)] = static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 127));
      return true;
    }
    noteUnknown(std::string(name));
    return true;
  }

  // Runs at each header and once more from finish(), since the last region has no header after it.
  // It does nothing unless a region is open.
  bool finishRegion(std::string& error) {
    if (level_ != Level::Region) return true;
    // Leaving the region level first means a repeated call cannot store the region twice.
    level_ = Level::None;
    const TextLocation at{regionFile_, region_.line};
    if (region_.sample.empty()) {
      error = located(at, "<region> has no sample");
      return false;
    }
    if (out_.regions.size() >= kMaxRegions) {
      error = located(at, "more than " + std::to_string(kMaxRegions) + " regions");
      return false;
    }
    region_.line = at.line;
    out_.regions.push_back(region_);
    // Pushed together with the region, so both lists share the same index; loadSfzInstrument
    // relies on this for its messages.
    regionFiles_.push_back(regionFile_);
    return true;
  }

  void noteUnknown(std::string name) {
    // The limit is tested before the insert, so neither the list nor the set grows once it is
    // reached.
    if (out_.unknownOpcodes.size() >= kMaxUnknownOpcodes || !unknownSeen_.insert(name).second) return;
    out_.unknownOpcodes.push_back(std::move(name));
  }

  std::string folder_;
  SfzInstrument& out_;
  Level level_ = Level::None;
  Region global_, master_, group_, region_;
  bool hasMaster_ = false;  // a <master> since the last <global>
  bool hasGroup_ = false;   // a <group> since the last <global> or <master>
  std::string regionFile_;
  std::string defaultPath_;
  std::unordered_set<std::string> unknownSeen_;
  std::vector<std::string> regionFiles_;
};

// A sample's own loop and length settle what the region left open.
void resolveAgainstSample(Region& r, const Sample& s) {
  const std::int64_t last = s.frames - 1;
  // Positions are inclusive, and a negative one counts as not set. This goes first because the
  // offset and the loop end are limited by it. A decoded sample has at least one frame, so last is
  // never negative.
  r.end = (r.end < 0 || r.end > last) ? last : r.end;
  r.offset = std::clamp<std::int64_t>(r.offset, 0, r.end);
  if (r.loopMode == LoopMode::Unset) r.loopMode = s.hasLoop ? LoopMode::Continuous : LoopMode::NoLoop;
  if (r.loopStart < 0) r.loopStart = s.hasLoop ? s.loopStart : 0;
  if (r.loopEnd < 0) r.loopEnd = s.hasLoop ? s.loopEnd : r.end;
  // Take a file loop of 200 to 999 in 1000 frames: a region end of 499 shortens it to 200 to 499.
  // A region end of 150 puts the loop end before its start, and the check below turns looping off.
  r.loopEnd = std::min(r.loopEnd, r.end);
  const bool loops = r.loopMode == LoopMode::Continuous || r.loopMode == LoopMode::Sustain;
  if (loops && r.loopStart >= r.loopEnd) r.loopMode = LoopMode::NoLoop;  // nothing left to loop over
}

// Appends to the key lists, so it needs an instrument that has not been indexed yet, and the
// regions must not be reordered afterwards.
void indexRegions(SfzInstrument& out) {
  for (std::size_t i = 0; i < out.regions.size(); ++i) {
    Region& r = out.regions[i];
    // Keys outside 0 to 127 are cut off, and a range whose low key lies above its high key matches
    // nothing.
    for (int k = std::max(0, r.loKey); k <= std::min(127, r.hiKey); ++k) {
      out.regionsByKey[static_cast<std::size_t>(k)].push_back(static_cast<int>(i));
    }
    if (r.swLoKey >= 0 && r.swHiKey >= r.swLoKey) {
      for (int k = r.swLoKey; k <= r.swHiKey; ++k) out.switchKeys[static_cast<std::size_t>(k)] = true;
    }
    if (r.swLast >= 0) out.switchKeys[static_cast<std::size_t>(r.swLast)] = true;
    // When several regions name a default switch, the last one wins.
    if (r.swDefault >= 0) out.defaultSwitch = r.swDefault;
  }
}

bool parseInto(std::string_view text, const std::string& name, const std::string& canonical, const std::string& folder,
               SfzTextReader::IncludeReader includes, SfzInstrument& out, std::vector<std::string>& regionFiles,
               std::string& error) {
  // The builder appends to the output, so anything from an earlier load has to go first.
  out = SfzInstrument{};
  InstrumentBuilder builder(folder, out);
  SfzTextReader reader(folder, std::move(includes));
  if (!reader.read(text, name, canonical, builder, error) || !builder.finish(error)) return false;
  regionFiles = builder.takeRegionFiles();
  return true;
}

// "/kits/a.sfz" gives "/kits" and "a.sfz" gives ".". The root needs its own case, because cutting
// "/a.sfz" at its slash would leave an empty string.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Brings different spellings of one path, through links or "..", to a single form. If that fails,
// the path is used as given.
std::string canonicalOf(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

}  // namespace

// Values left open by the regions stay open, as there is no sample to settle them. Text without
// regions is accepted here, unlike in loadSfzInstrument.
bool parseSfzText(std::string_view text, const std::string& folder, SfzInstrument& out, std::string& error) {
  std::vector<std::string> regionFiles;
  if (!parseInto(text, "<text>", "<text>", folder, nullptr, out, regionFiles, error)) return false;
  indexRegions(out);
  return true;
}

bool loadSfzInstrument(const std::string& path, SfzInstrument& out, std::string& error) {
  std::string text;
  std::string why;
  if (!readRegularFile(path, kMaxFileBytes, text, why)) {
    error = path + ": cannot be read: " + why;
    return false;
  }
  auto includes = [](const std::string& file, std::string& included, std::string& canonical, std::string& reason) {
    canonical = canonicalOf(file);
    return readRegularFile(file, kMaxFileBytes, included, reason);
  };
  std::vector<std::string> regionFiles;
  if (!parseInto(text, path, canonicalOf(path), folderOf(path), includes, out, regionFiles, error)) return false;
  if (out.regions.empty()) {
    error = path + ": no <region> with a sample";
    return false;
  }
  for (std::size_t i = 0; i < out.regions.size(); ++i) {
    Region& r = out.regions[i];
    // Regions naming the same path get the same index, so a shared sample is decoded once and
    // counted once against the memory limit.
    r.sampleIndex = out.samples.load(r.sample, why);
    if (r.sampleIndex < 0) {
      error = regionFiles[i] + ":" + std::to_string(r.line) + ": sample '" + r.sample + "' cannot be read: " + why;
      return false;
    }
    resolveAgainstSample(r, out.samples.at(r.sampleIndex));
  }
  indexRegions(out);
  return true;
}

}  // namespace VELMOR::SFZ

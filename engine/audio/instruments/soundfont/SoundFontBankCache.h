#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "audio/instruments/soundfont/SoundFontBank.h"

namespace AUDIO_PROCESSING {

// Which bank: a file by its identity on disk (a bank replaced or rewritten in place is a
// new bank), or the bank linked into the engine.
struct SoundFontBankKey {
  bool embedded = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;

  friend bool operator<(const SoundFontBankKey& a, const SoundFontBankKey& b) {
    if (a.embedded != b.embedded) return a.embedded < b.embedded;
    if (a.device != b.device) return a.device < b.device;
    if (a.inode != b.inode) return a.inode < b.inode;
    if (a.size != b.size) return a.size < b.size;
    return a.modifiedNs < b.modifiedNs;
  }
};

// The decoded banks in use. Every synthesizer that plays the same bank file shares one
// read-only copy of its presets and samples; a bank is decoded once, however many
// channels ask for it at the same time, and freed when its last user lets go. A
// synthesizer never writes to its bank, so sharing needs no lock on the audio thread.
class SoundFontBankCache {
 public:
  // Decodes the bank; none (with the reason in `error`) when that fails.
  using Loader = std::function<std::unique_ptr<SoundFontBank>(std::string& error)>;

  // The one cache of the process.
  static SoundFontBankCache& shared();

  // The bank under `key`: the copy in use, or the one `load` gives now. While one thread
  // loads a key, others asking for it wait for that load rather than decode a second copy;
  // other keys load meanwhile. None when the load failed.
  std::shared_ptr<const SoundFontBank> acquire(const SoundFontBankKey& key, const Loader& load, std::string& error);

  // Banks in use now (held by at least one synthesizer).
  std::size_t banksInUse() const;
  // Decodes done since the process started.
  std::uint64_t loadsDone() const;

 private:
  struct Entry {
    std::weak_ptr<const SoundFontBank> bank;
    bool loading = false;
  };
  void dropUnusedLocked();

  mutable std::mutex mutex_;
  std::condition_variable loaded_;
  std::map<SoundFontBankKey, Entry> entries_;
  std::uint64_t loadsDone_ = 0;
};

}  // namespace AUDIO_PROCESSING

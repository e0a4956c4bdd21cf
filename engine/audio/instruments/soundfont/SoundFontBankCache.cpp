#include "audio/instruments/soundfont/SoundFontBankCache.h"

#include <utility>

namespace AUDIO_PROCESSING {

SoundFontBankCache& SoundFontBankCache::shared() {
  // Never destroyed: a processor freed while the process exits may still let go of its bank.
  static SoundFontBankCache* cache = new SoundFontBankCache;
  return *cache;
}

void SoundFontBankCache::dropUnusedLocked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!it->second.loading && it->second.bank.expired()) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<const SoundFontBank> SoundFontBankCache::acquire(const SoundFontBankKey& key, const Loader& load,
                                                                 std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    dropUnusedLocked();
    const auto it = entries_.find(key);
    if (it == entries_.end()) break;
    if (std::shared_ptr<const SoundFontBank> bank = it->second.bank.lock()) {
      error.clear();
      return bank;
    }
    // Another thread is decoding this bank: its copy will do (or, when it failed, this
    // thread tries for itself).
    loaded_.wait(lock);
  }
  entries_[key].loading = true;
  lock.unlock();

  std::unique_ptr<SoundFontBank> decoded;
  try {
    decoded = load(error);
  } catch (...) {
    lock.lock();
    entries_.erase(key);
    loaded_.notify_all();
    throw;
  }
  // Not made with make_shared: the samples must go with the last user, not with the last
  // weak reference of this table.
  std::shared_ptr<const SoundFontBank> bank(std::move(decoded));

  lock.lock();
  if (bank) {
    Entry& entry = entries_[key];
    entry.bank = bank;
    entry.loading = false;
    ++loadsDone_;
  } else {
    entries_.erase(key);
  }
  loaded_.notify_all();
  return bank;
}

std::size_t SoundFontBankCache::banksInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, entry] : entries_) count += entry.bank.expired() ? 0 : 1;
  return count;
}

std::uint64_t SoundFontBankCache::loadsDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loadsDone_;
}

}  // namespace AUDIO_PROCESSING

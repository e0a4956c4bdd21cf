#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace VELMOR::SHELL {

// Objects the page holds by number (open files, loaded stores). Thread-safe.
class ResourceTable {
 public:
  struct Resource {
    virtual ~Resource() = default;
  };
  static ResourceTable& global();

  std::uint64_t add(std::shared_ptr<Resource> r);
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  void close(std::uint64_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Resource>> items_;
  std::uint64_t next_ = 1;
};

}  // namespace VELMOR::SHELL

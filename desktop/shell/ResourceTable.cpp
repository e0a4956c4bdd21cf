#include "shell/ResourceTable.h"

namespace VELMOR::SHELL {

ResourceTable& ResourceTable::global() {
  static ResourceTable table;
  return table;
}

std::uint64_t ResourceTable::add(std::shared_ptr<Resource> r) {
  std::lock_guard lock(mutex_);
  std::uint64_t rid = next_++;
  items_[rid] = std::move(r);
  return rid;
}

void ResourceTable::close(std::uint64_t rid) {
  std::shared_ptr<Resource> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end()) return;
    gone = std::move(it->second);
    items_.erase(it);
  }
}

}  // namespace VELMOR::SHELL

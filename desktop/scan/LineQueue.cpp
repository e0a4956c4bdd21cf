#include "scan/LineQueue.h"

namespace velmor::scan {

void LineQueue::push(ScannerOutput message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  ready_.notify_one();
}

std::optional<ScannerOutput> LineQueue::pop_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, wait, [this] { return !messages_.empty(); })) return std::nullopt;
  ScannerOutput out = std::move(messages_.front());
  messages_.pop_front();
  return out;
}

}  // namespace velmor::scan

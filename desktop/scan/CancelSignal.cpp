#include "scan/CancelSignal.h"

#include <mutex>

namespace velmor::scan {

namespace detail {
struct CancelChannelState {
  std::mutex mutex;
  unsigned pending = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

CancelSender::~CancelSender() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->sender_alive = false;
}

bool CancelSender::send() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  ++state_->pending;
  return true;
}

CancelReceiver::~CancelReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

bool CancelReceiver::try_take() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->pending == 0) return false;
  --state_->pending;
  return true;
}

bool CancelReceiver::senders_gone() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return !state_->sender_alive;
}

std::pair<CancelSender, CancelReceiver> make_cancel_channel() {
  auto state = std::make_shared<detail::CancelChannelState>();
  return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace velmor::scan

#pragma once

#include <memory>
#include <utility>

// The one-way signal by which a cancel reaches a scan job: an unbounded channel
// of empty messages. Sending never blocks; the receiver looks without waiting.
namespace velmor::scan {

namespace detail {
struct CancelChannelState;
}

class CancelSender {
 public:
  CancelSender(CancelSender&&) noexcept = default;
  CancelSender& operator=(CancelSender&&) noexcept = default;
  ~CancelSender();
  // False when the receiving job has gone.
  bool send() const;

 private:
  friend std::pair<CancelSender, class CancelReceiver> make_cancel_channel();
  explicit CancelSender(std::shared_ptr<detail::CancelChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancelChannelState> state_;
};

class CancelReceiver {
 public:
  CancelReceiver(CancelReceiver&&) noexcept = default;
  CancelReceiver& operator=(CancelReceiver&&) noexcept = default;
  ~CancelReceiver();
  // Takes one message if one is there.
  bool try_take() const;
  // Every sender has been dropped (messages sent before may still be waiting).
  bool senders_gone() const;

 private:
  friend std::pair<CancelSender, CancelReceiver> make_cancel_channel();
  explicit CancelReceiver(std::shared_ptr<detail::CancelChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancelChannelState> state_;
};

std::pair<CancelSender, CancelReceiver> make_cancel_channel();

}  // namespace velmor::scan

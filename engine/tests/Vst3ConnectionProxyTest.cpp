// The proxy between a plug-in's component and controller: a message sent from a
// thread other than the one that connected them waits, held, until that thread
// hands it on, so the receiver is only ever called on its own thread.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostLogCapture.h"
#include "plugins/Vst3ConnectionProxy.h"
#include "vst3/HostMessage.h"

using namespace AUDIO_PROCESSING;
using namespace VELMOR::VST3;

namespace {

// The receiving side: what it was sent, in order, and on which thread.
class Receiver final : public IConnectionPoint {
 public:
  struct Received {
    std::string id;
    int64 number = -1;
    std::thread::id thread;
  };

  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!FUnknown::iid.matches(iid) && !IConnectionPoint::iid.matches(iid)) return kNoInterface;
    *obj = static_cast<IConnectionPoint*>(this);
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return refs_.increment(); }
  // Lives on the test's stack: the count only shows who still holds it.
  uint32 release() override { return refs_.decrement(); }
  uint32 references() const { return refs_.value(); }

  tresult connect(IConnectionPoint*) override { return kResultOk; }
  tresult disconnect(IConnectionPoint*) override { return kResultOk; }
  tresult notify(IMessage* message) override {
    Received r;
    r.id = message->getMessageID() != nullptr ? message->getMessageID() : "";
    message->getAttributes()->getInt("n", r.number);
    r.thread = std::this_thread::get_id();
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(r);
    return kResultOk;
  }
  std::vector<Received> received() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  RefCount refs_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// A message numbered `n`, sent and let go at once as a plug-in does.
tresult sendNumbered(IConnectionPoint& proxy, const char* id, int64 n) {
  Ref<HostMessage> message = HostMessage::create();
  message->setMessageID(id);
  message->getAttributes()->setInt("n", n);
  return proxy.notify(message.get());
}

// Sends `count` numbered messages from a thread of their own, and waits for it.
void sendFromAnotherThread(IConnectionPoint& proxy, int count, std::vector<tresult>& results) {
  std::thread sender([&] {
    for (int i = 0; i < count; ++i) results.push_back(sendNumbered(proxy, "FromProcess", i));
  });
  sender.join();
}

}  // namespace

TEST(Vst3ConnectionProxy, AMessageFromTheConnectingThreadIsHandedOnAtOnce) {
  VELMOR::TEST::HostLogCapture log;
  Receiver receiver;
  {
    Ref<Vst3ConnectionProxy> proxy = Vst3ConnectionProxy::create("plug", "component->controller");
    ASSERT_EQ(proxy->connect(&receiver), kResultOk);
    EXPECT_EQ(sendNumbered(*proxy, "Hello", 7), kResultOk);
    const auto got = receiver.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, "Hello");
    EXPECT_EQ(got[0].number, 7);
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    EXPECT_EQ(proxy->disconnect(&receiver), kResultOk);
  }
  EXPECT_EQ(receiver.references(), 1u);  // the proxy let go of it
  bool logged = false;
  for (const auto& record : log.records()) {
    const std::string line = record.dump();
    logged |= line.find("IConnectionPoint::notify") != std::string::npos &&
              line.find("component->controller, id=Hello") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(Vst3ConnectionProxy, MessagesFromAnotherThreadWaitForTheConnectingThreadInOrder) {
  Receiver receiver;
  Ref<Vst3ConnectionProxy> proxy = Vst3ConnectionProxy::create("plug", "component->controller");
  ASSERT_EQ(proxy->connect(&receiver), kResultOk);
  std::vector<tresult> results;
  sendFromAnotherThread(*proxy, 5, results);
  EXPECT_EQ(results, std::vector<tresult>(5, kResultOk));
  // Held, though each sender let its message go: nothing reached the receiver yet.
  EXPECT_TRUE(receiver.received().empty());

  // Another thread cannot hand them on.
  std::thread other([&] { proxy->deliverQueued(); });
  other.join();
  EXPECT_TRUE(receiver.received().empty());

  proxy->deliverQueued();
  const auto got = receiver.received();
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)].id, "FromProcess");
    EXPECT_EQ(got[static_cast<std::size_t>(i)].number, i);
    EXPECT_EQ(got[static_cast<std::size_t>(i)].thread, std::this_thread::get_id());
  }
  // Delivered once only.
  proxy->deliverQueued();
  EXPECT_EQ(receiver.received().size(), 5u);
  EXPECT_EQ(proxy->disconnect(nullptr), kResultOk);
}

TEST(Vst3ConnectionProxy, ADisconnectDropsWhatWaitsAndRefusesWhatFollows) {
  Receiver receiver;
  Ref<Vst3ConnectionProxy> proxy = Vst3ConnectionProxy::create("plug", "controller->component");
  ASSERT_EQ(proxy->connect(&receiver), kResultOk);
  std::vector<tresult> before;
  sendFromAnotherThread(*proxy, 3, before);
  EXPECT_EQ(proxy->disconnect(&receiver), kResultOk);
  EXPECT_EQ(receiver.references(), 1u);

  std::vector<tresult> after;
  sendFromAnotherThread(*proxy, 1, after);
  EXPECT_EQ(after, std::vector<tresult>{kResultFalse});
  EXPECT_EQ(sendNumbered(*proxy, "Late", 1), kResultFalse);
  proxy->deliverQueued();
  EXPECT_TRUE(receiver.received().empty());
}

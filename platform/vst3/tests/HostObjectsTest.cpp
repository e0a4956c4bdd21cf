// Velmor's host objects as a plug-in uses them: only through their interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vst3/HostContext.h"
#include "vst3/HostMessage.h"
#include "vst3/Vst3Component.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Processor.h"
#include "vst3/Vst3Stream.h"
#include "vst3/Vst3View.h"

using namespace VELMOR::VST3;

namespace {

// The references an object holds, read without changing them.
template <typename T>
uint32 refsOf(T* object) {
  object->addRef();
  return object->release();
}

// A run loop that counts its references, standing in for the one the UI thread lends.
class CountedRunLoop final : public IRunLoop {
 public:
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return ++refs; }
  uint32 release() override { return --refs; }
  tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultOk; }
  tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
  tresult registerTimer(ITimerHandler*, TimerInterval) override { return kResultOk; }
  tresult unregisterTimer(ITimerHandler*) override { return kResultOk; }
  uint32 refs = 1;
};

}  // namespace

TEST(HostContext, NamesItselfVelmor) {
  auto context = HostContext::create();
  String128 name;
  std::memset(name, 0xFF, sizeof name);
  ASSERT_EQ(context->getName(name), kResultOk);
  EXPECT_EQ(std::u16string(name), u"Velmor");
  EXPECT_EQ(name[127], 0) << "the rest of the buffer is cleared";
}

TEST(HostContext, OffersOnlyWhatVelmorServes) {
  struct Case {
    const char* name;
    InterfaceId iid;
    tresult expected;
  };
  const Case cases[] = {
      {"FUnknown", FUnknown::iid, kResultOk},
      {"IHostApplication", IHostApplication::iid, kResultOk},
      {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, kResultOk},
      {"IRunLoop without a run loop", IRunLoop::iid, kNoInterface},
      {"IComponentHandler", IComponentHandler::iid, kNoInterface},
      {"IPlugFrame", IPlugFrame::iid, kNoInterface},
      {"IMessage", IMessage::iid, kNoInterface},
  };
  auto context = HostContext::create();
  for (const auto& c : cases) {
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(context->queryInterface(c.iid.data(), &obj), c.expected) << c.name;
    if (c.expected == kResultOk) {
      ASSERT_NE(obj, nullptr) << c.name;
      EXPECT_EQ(refsOf(context.get()), 2u) << c.name << ": the query adds the caller's reference";
      static_cast<FUnknown*>(obj)->release();
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
    EXPECT_EQ(refsOf(context.get()), 1u) << c.name;
  }
}

TEST(HostContext, TheTwoInterfacesAreOneObject) {
  auto context = HostContext::create();
  auto support = queryRef<IPlugInterfaceSupport>(static_cast<IHostApplication*>(context.get()));
  ASSERT_TRUE(support);
  auto app = queryRef<IHostApplication>(support.get());
  ASSERT_TRUE(app);
  EXPECT_EQ(app.get(), static_cast<IHostApplication*>(context.get()));
  EXPECT_EQ(refsOf(context.get()), 3u);
}

TEST(HostContext, LendsTheRunLoopItsProviderGives) {
  auto context = HostContext::create();
  CountedRunLoop loop;
  IRunLoop* current = nullptr;
  context->setRunLoopProvider([&] { return current; });
  void* obj = nullptr;
  EXPECT_EQ(context->queryInterface(IRunLoop::iid.data(), &obj), kNoInterface) << "no run loop yet";
  current = &loop;
  ASSERT_EQ(context->queryInterface(IRunLoop::iid.data(), &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<void*>(&loop));
  EXPECT_EQ(loop.refs, 2u);
  static_cast<IRunLoop*>(obj)->release();
  EXPECT_EQ(refsOf(context.get()), 1u) << "lending the run loop takes no reference to the context";
}

TEST(HostContext, TellsWhichPluginInterfacesItUses) {
  struct Case {
    const char* name;
    InterfaceId iid;
    tresult expected;
  };
  const Case cases[] = {
      {"IComponent", IComponent::iid, kResultTrue},
      {"IAudioProcessor", IAudioProcessor::iid, kResultTrue},
      {"IEditController", IEditController::iid, kResultTrue},
      {"IConnectionPoint", IConnectionPoint::iid, kResultTrue},
      {"IPlugView", IPlugView::iid, kResultTrue},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, kResultTrue},
      {"IEditControllerHostEditing", IEditControllerHostEditing::iid, kResultTrue},
      {"IDataExchangeHandler", kIDataExchangeHandlerIid, kResultFalse},
      {"IDataExchangeReceiver", kIDataExchangeReceiverIid, kResultFalse},
      {"IComponentHandler2", kIComponentHandler2Iid, kResultFalse},
  };
  auto context = HostContext::create();
  for (const auto& c : cases) EXPECT_EQ(context->isPlugInterfaceSupported(c.iid.data()), c.expected) << c.name;
  EXPECT_EQ(context->isPlugInterfaceSupported(nullptr), kInvalidArgument);
}

TEST(HostContext, CreatesMessagesAndAttributeLists) {
  struct Case {
    const char* name;
    InterfaceId cid;
    InterfaceId iid;
    tresult expected;
  };
  const Case cases[] = {
      {"message", IMessage::iid, IMessage::iid, kResultOk},
      {"attribute list", IAttributeList::iid, IAttributeList::iid, kResultOk},
      {"message as FUnknown", IMessage::iid, FUnknown::iid, kResultOk},
      {"message as a stream", IMessage::iid, IBStream::iid, kNoInterface},
      {"a class the host does not make", IBStream::iid, IBStream::iid, kResultFalse},
      {"a component", IComponent::iid, IComponent::iid, kResultFalse},
  };
  auto context = HostContext::create();
  for (const auto& c : cases) {
    TUID cid;
    TUID iid;
    std::memcpy(cid, c.cid.data(), 16);
    std::memcpy(iid, c.iid.data(), 16);
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(context->createInstance(cid, iid, &obj), c.expected) << c.name;
    if (c.expected != kResultOk) {
      EXPECT_EQ(obj, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(obj, nullptr) << c.name;
    auto* object = static_cast<FUnknown*>(obj);
    EXPECT_EQ(refsOf(object), 1u) << c.name << ": the caller holds the only reference";
    EXPECT_EQ(object->release(), 0u) << c.name;
  }
  void* obj = nullptr;
  EXPECT_EQ(context->createInstance(nullptr, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(refsOf(context.get()), 1u);
}

TEST(HostMessage, KeepsItsIdAndOneAttributeList) {
  auto message = HostMessage::create();
  EXPECT_EQ(message->getMessageID(), nullptr);
  std::string id = "velmor.test.ping";
  message->setMessageID(id.c_str());
  id = "changed by the sender afterwards";
  EXPECT_STREQ(message->getMessageID(), "velmor.test.ping") << "the id is copied";
  message->setMessageID(nullptr);
  EXPECT_EQ(message->getMessageID(), nullptr);

  IAttributeList* attributes = message->getAttributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(message->getAttributes(), attributes);
  EXPECT_EQ(refsOf(attributes), 1u) << "getAttributes hands out no reference";
  ASSERT_EQ(attributes->setInt("n", 7), kResultOk);
  int64 n = 0;
  EXPECT_EQ(message->getAttributes()->getInt("n", n), kResultOk);
  EXPECT_EQ(n, 7);

  // A receiver that keeps the list beyond the message holds its own reference.
  attributes->addRef();
  message.reset();
  EXPECT_EQ(attributes->getInt("n", n), kResultOk);
  EXPECT_EQ(attributes->release(), 0u);
}

TEST(HostAttributeList, ValuesComeBackAsTheyWereSet) {
  auto list = HostAttributeList::create();
  ASSERT_EQ(list->setInt("int", -5000000000LL), kResultOk);
  ASSERT_EQ(list->setFloat("float", 0.25), kResultOk);
  ASSERT_EQ(list->setString("text", u"Gain \u00DC"), kResultOk);
  const uint8 blob[] = {0, 1, 2, 0xFF};
  ASSERT_EQ(list->setBinary("blob", blob, sizeof blob), kResultOk);
  ASSERT_EQ(list->setBinary("empty", nullptr, 0), kResultOk);

  int64 i = 0;
  double f = 0;
  char16 text[16];
  const void* data = nullptr;
  uint32 size = 99;
  EXPECT_EQ(list->getInt("int", i), kResultOk);
  EXPECT_EQ(i, -5000000000LL);
  EXPECT_EQ(list->getFloat("float", f), kResultOk);
  EXPECT_EQ(f, 0.25);
  EXPECT_EQ(list->getString("text", text, sizeof text), kResultOk);
  EXPECT_EQ(std::u16string(text), u"Gain \u00DC");
  EXPECT_EQ(list->getBinary("blob", data, size), kResultOk);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(data, blob, sizeof blob), 0);
  EXPECT_EQ(list->getBinary("empty", data, size), kResultOk);
  EXPECT_EQ(size, 0u);

  // Setting a key again replaces its value and its type.
  ASSERT_EQ(list->setString("int", u"now text"), kResultOk);
  i = 42;
  EXPECT_EQ(list->getInt("int", i), kResultFalse);
  EXPECT_EQ(i, 42) << "a failed getter leaves its output alone";
}

TEST(HostAttributeList, RefusesMissingKeysWrongTypesAndBadArguments) {
  auto list = HostAttributeList::create();
  ASSERT_EQ(list->setFloat("f", 1.0), kResultOk);
  int64 i = 0;
  double f = 0;
  char16 text[4];
  const void* data = nullptr;
  uint32 size = 0;
  struct Case {
    const char* name;
    tresult result;
    tresult expected;
  };
  const Case cases[] = {
      {"int of a missing key", list->getInt("missing", i), kResultFalse},
      {"int of a float", list->getInt("f", i), kResultFalse},
      {"string of a float", list->getString("f", text, sizeof text), kResultFalse},
      {"binary of a float", list->getBinary("f", data, size), kResultFalse},
      {"float of a null key", list->getFloat(nullptr, f), kResultFalse},
      {"set with a null key", list->setInt(nullptr, 1), kInvalidArgument},
      {"null string", list->setString("s", nullptr), kInvalidArgument},
      {"null bytes with a size", list->setBinary("b", nullptr, 4), kInvalidArgument},
      {"string into no buffer", list->getString("f", nullptr, 8), kInvalidArgument},
      {"string into one byte", list->getString("f", text, 1), kInvalidArgument},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(HostAttributeList, StringsAreCutToTheBufferAndTerminated) {
  struct Case {
    uint32 bufferBytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {2, u""}, {3, u""}, {4, u"a"}, {7, u"ab"}, {8, u"abc"}, {10, u"abcd"}, {64, u"abcd"},
  };
  auto list = HostAttributeList::create();
  ASSERT_EQ(list->setString("s", u"abcd"), kResultOk);
  for (const auto& c : cases) {
    char16 buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(list->getString("s", buffer, c.bufferBytes), kResultOk) << c.bufferBytes;
    EXPECT_EQ(std::u16string(buffer), c.expected) << c.bufferBytes;
    // Nothing is written past the buffer the caller named.
    const std::size_t units = c.bufferBytes / 2;
    if (units < 32) {
      EXPECT_EQ(buffer[units], u'#') << c.bufferBytes;
    }
  }
}

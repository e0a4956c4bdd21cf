// Our VST3 declarations against the published ABI: every interface id byte by
// byte in the Linux layout, and the vtable slot of each interface's methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vst3/Vst3Component.h"
#include "vst3/Vst3Controller.h"
#include "vst3/Vst3Events.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3Params.h"
#include "vst3/Vst3Processor.h"
#include "vst3/Vst3RunLoop.h"
#include "vst3/Vst3Stream.h"
#include "vst3/Vst3View.h"

using namespace VELMOR::VST3;

namespace {

// The registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} read digit pair by
// digit pair: on Linux the bytes of an id are in the order the text shows them.
std::array<uint8, 16> bytesOfRegistryText(const std::string& text) {
  // Pairs up hex digits: "5B" sets high to 5, then stores 5 * 16 + 11 = 0x5B. Only digits and
  // capital letters count as hex, so the table's texts must stay in upper case.
  std::array<uint8, 16> bytes{};
  std::size_t n = 0;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Braces and dashes are skipped without touching high, so a separator never breaks up a pair.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      // The bound guards only the store. n still advances past 16, so a text with too many pairs
      // fails the count check below instead of writing outside the array.
      if (n < bytes.size()) bytes[n] = static_cast<uint8>(high * 16 + v);
      ++n;
      high = -1;
    }
  }
  EXPECT_EQ(n, 16u) << text;
  return bytes;
}

// The slot a virtual method occupies in its vtable. Under the Itanium C++ ABI
// a pointer to a virtual member holds 1 + the slot's byte offset.
template <typename Method>
std::size_t slotOf(Method method) {
  // A member function pointer in this ABI is two words, the function part and the this-adjustment.
  // Elsewhere the layout may differ, and the build stops here rather than giving meaningless
  // slots.
  static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw[2];
  // The language offers no conversion from a member pointer to an integer, so its bytes are copied
  // out.
  std::memcpy(raw, &method, sizeof raw);
  // The low bit marks a virtual member. For a non-virtual one the word is a plain function
  // address, from which no slot can be computed.
  EXPECT_EQ(raw[0] & 1u, 1u) << "not a virtual method";
  // With 8-byte pointers, a raw value of 17 means byte offset 16, which is slot 2.
  return (raw[0] - 1) / sizeof(void*);
}

}  // namespace

TEST(Vst3Abi, InterfaceIdsHaveTheirPublishedBytes) {
  struct Case {
    const char* name;
    InterfaceId id;
    const char* registryText;
  };
  // An id the plug-in does not recognise makes its query fail even when the vtable is right, so
  // each entry pairs our constant with its registry text. Three entries use free constants instead
  // of an iid member. A new interface id needs a row here to get both the byte check and the
  // collision check.
  const Case cases[] = {
      {"FUnknown", FUnknown::iid, "{00000000-0000-0000-C000-000000000046}"},
      {"IPlugView", IPlugView::iid, "{5BC32507-D060-49EA-A615-1B522B755B29}"},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "{65ED9690-8AC4-4525-8AAD-EF7A72EA703F}"},
      {"IPlugFrame", IPlugFrame::iid, "{367FAF01-AFA9-4693-8D4D-A2A0ED0882A3}"},
      {"IPluginBase", IPluginBase::iid, "{22888DDB-156E-45AE-8358-B34808190625}"},
      {"IPluginFactory", IPluginFactory::iid, "{7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F}"},
      {"IPluginFactory2", IPluginFactory2::iid, "{0007B650-F24B-4C0B-A464-EDB9F00B2ABB}"},
      {"IPluginFactory3", IPluginFactory3::iid, "{4555A2AB-C123-4E57-9B12-291036878931}"},
      {"IComponent", IComponent::iid, "{E831FF31-F2D5-4301-928E-BBEE25697802}"},
      {"IAudioProcessor", IAudioProcessor::iid, "{42043F99-B7DA-453C-A569-E79D9AAEC33D}"},
      {"IEditController", IEditController::iid, "{DCD7BBE3-7742-448D-A874-AACC979C759E}"},
      {"IEditControllerHostEditing", IEditControllerHostEditing::iid, "{C1271208-7059-4098-B9DD-34B36BB0195E}"},
      {"IComponentHandler", IComponentHandler::iid, "{93A0BEA3-0BD0-45DB-8E89-0B0CC1E46AC6}"},
      {"IComponentHandler2", kIComponentHandler2Iid, "{F040B4B3-A360-45EC-ABCD-C045B4D5A2CC}"},
      {"IConnectionPoint", IConnectionPoint::iid, "{70A4156F-6E6E-4026-9891-48BFAA60D8D1}"},
      {"IMessage", IMessage::iid, "{936F033B-C6C0-47DB-BB08-82F813C1E613}"},
      {"IAttributeList", IAttributeList::iid, "{1E5F0AEB-CC7F-4533-A254-401138AD5EE4}"},
      {"IBStream", IBStream::iid, "{C3BF6EA2-3099-4752-9B6B-F9901EE33E9B}"},
      {"ISizeableStream", ISizeableStream::iid, "{04F9549E-E02F-4E6E-87E8-6A8747F4E17F}"},
      {"IHostApplication", IHostApplication::iid, "{58E595CC-DB2D-4969-8B6A-AF8C36A664E5}"},
      {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "{4FB58B9E-9EAA-4E0F-AB36-1C1CCCB56FEA}"},
      {"IDataExchangeHandler", kIDataExchangeHandlerIid, "{36D551BD-6FF5-4F08-B48E-830D8BD5A03B}"},
      {"IDataExchangeReceiver", kIDataExchangeReceiverIid, "{45A759DC-84FA-4907-ABCB-61752FC786B6}"},
      {"IEventList", IEventList::iid, "{3A2C4214-3463-49FE-B2C4-F397B9695A44}"},
      {"IParameterChanges", IParameterChanges::iid, "{A4779663-0BB6-4A56-B443-84A8466FEB9D}"},
      {"IParamValueQueue", IParamValueQueue::iid, "{01263A18-ED07-4F6F-98C9-D3564686F9BA}"},
      {"IRunLoop", IRunLoop::iid, "{18C35366-9776-4F1A-9C5B-83857A871389}"},
      {"IEventHandler", IEventHandler::iid, "{561E65C9-13A0-496F-813A-2C35654D7983}"},
      {"ITimerHandler", ITimerHandler::iid, "{10BDD94F-4142-4774-821F-AD8FECA72CA9}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.bytes, bytesOfRegistryText(c.registryText)) << c.name;
    // Checks the comparison against raw bytes as well, since ids also arrive as plain char
    // pointers. The temporary array lives until the full expression ends, long enough for the
    // call.
    EXPECT_TRUE(c.id.matches(reinterpret_cast<const char*>(bytesOfRegistryText(c.registryText).data()))) << c.name;
  }
  // No two declared ids may collide, or a query would hand out the wrong interface.
  for (const auto& a : cases) {
    for (const auto& b : cases) {
      // Compares addresses, not ids, to skip an entry meeting itself; comparing ids would hide the
      // very duplicates this loop looks for.
      if (&a != &b) {
        EXPECT_NE(a.id, b.id) << a.name << " and " << b.name;
      }
    }
  }
}

// Spells the bytes out by hand, so a mistake in the text parser used by the table test cannot hide
// a wrong byte order here. The first word 5BC32507 must be stored as 5B C3 25 07.
TEST(Vst3Abi, TheFrameAndViewIdsStartWithTheirFirstWordMostSignificantByteFirst) {
  // The Windows COM layout would start IPlugView with 07 25 C3 5B.
  const uint8 view[16] = {0x5B, 0xC3, 0x25, 0x07, 0xD0, 0x60, 0x49, 0xEA,
                          0xA6, 0x15, 0x1B, 0x52, 0x2B, 0x75, 0x5B, 0x29};
  const uint8 frame[16] = {0x36, 0x7F, 0xAF, 0x01, 0xAF, 0xA9, 0x46, 0x93,
                           0x8D, 0x4D, 0xA2, 0xA0, 0xED, 0x08, 0x82, 0xA3};
  EXPECT_EQ(std::memcmp(IPlugView::iid.bytes.data(), view, 16), 0);
  EXPECT_EQ(std::memcmp(IPlugFrame::iid.bytes.data(), frame, 16), 0);
}

// Calls across the plug-in boundary go by slot number, so adding, dropping or reordering a virtual
// method silently redirects every later one. FUnknown fills slots 0 to 2, which makes 3 the first
// slot of an interface derived directly from it. A virtual destructor would also shift things, as
// this ABI gives it two slots.
TEST(Vst3Abi, MethodsSitInTheirPublishedVtableSlots) {
  struct Case {
    const char* method;
    std::size_t slot;
    std::size_t expected;
  };
  // The methods chosen often sit late in their interface, because a late slot is right only if the
  // number of virtual methods before it is right. IComponent::getControllerClassId is at 5 since
  // IPluginBase's own two methods take 3 and 4. One row does not prove the order of the methods
  // before it, so swapping two unlisted neighbours would go unnoticed. An overloaded method could
  // not be listed this way, as its address would be ambiguous.
  const Case cases[] = {
      {"FUnknown::release", slotOf(&FUnknown::release), 2},
      {"IPluginBase::terminate", slotOf(&IPluginBase::terminate), 4},
      {"IPluginFactory3::setHostContext", slotOf(&IPluginFactory3::setHostContext), 9},
      {"IComponent::getControllerClassId", slotOf(&IComponent::getControllerClassId), 5},
      {"IComponent::getBusCount", slotOf(&IComponent::getBusCount), 7},
      {"IComponent::activateBus", slotOf(&IComponent::activateBus), 10},
      {"IComponent::getState", slotOf(&IComponent::getState), 13},
      {"IAudioProcessor::setBusArrangements", slotOf(&IAudioProcessor::setBusArrangements), 3},
      {"IAudioProcessor::setupProcessing", slotOf(&IAudioProcessor::setupProcessing), 7},
      {"IAudioProcessor::process", slotOf(&IAudioProcessor::process), 9},
      {"IAudioProcessor::getTailSamples", slotOf(&IAudioProcessor::getTailSamples), 10},
      {"IEditController::setComponentState", slotOf(&IEditController::setComponentState), 5},
      {"IEditController::setParamNormalized", slotOf(&IEditController::setParamNormalized), 15},
      {"IEditController::createView", slotOf(&IEditController::createView), 17},
      {"IEditControllerHostEditing::endEditFromHost", slotOf(&IEditControllerHostEditing::endEditFromHost), 4},
      {"IComponentHandler::restartComponent", slotOf(&IComponentHandler::restartComponent), 6},
      {"IConnectionPoint::notify", slotOf(&IConnectionPoint::notify), 5},
      {"IMessage::getAttributes", slotOf(&IMessage::getAttributes), 5},
      {"IAttributeList::setString", slotOf(&IAttributeList::setString), 7},
      {"IAttributeList::getBinary", slotOf(&IAttributeList::getBinary), 10},
      {"IBStream::seek", slotOf(&IBStream::seek), 5},
      {"IBStream::tell", slotOf(&IBStream::tell), 6},
      {"ISizeableStream::setStreamSize", slotOf(&ISizeableStream::setStreamSize), 4},
      {"IHostApplication::createInstance", slotOf(&IHostApplication::createInstance), 4},
      {"IPlugInterfaceSupport::isPlugInterfaceSupported", slotOf(&IPlugInterfaceSupport::isPlugInterfaceSupported), 3},
      {"IEventList::addEvent", slotOf(&IEventList::addEvent), 5},
      {"IParameterChanges::addParameterData", slotOf(&IParameterChanges::addParameterData), 5},
      {"IParamValueQueue::addPoint", slotOf(&IParamValueQueue::addPoint), 6},
      {"IPlugView::getSize", slotOf(&IPlugView::getSize), 9},
      {"IPlugView::setFrame", slotOf(&IPlugView::setFrame), 12},
      {"IPlugView::checkSizeConstraint", slotOf(&IPlugView::checkSizeConstraint), 14},
      {"IPlugFrame::resizeView", slotOf(&IPlugFrame::resizeView), 3},
      {"IPlugViewContentScaleSupport::setContentScaleFactor",
       slotOf(&IPlugViewContentScaleSupport::setContentScaleFactor), 3},
      {"IRunLoop::registerTimer", slotOf(&IRunLoop::registerTimer), 5},
      {"IRunLoop::unregisterTimer", slotOf(&IRunLoop::unregisterTimer), 6},
      {"IEventHandler::onFDIsSet", slotOf(&IEventHandler::onFDIsSet), 3},
      {"ITimerHandler::onTimer", slotOf(&ITimerHandler::onTimer), 3},
  };
  // A non-fatal check lets one run report every shifted method, which shows where in an interface
  // the shift begins.
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

TEST(Vst3Abi, SpeakerArrangementsAreTheirSpeakerBits) {
  struct Case {
    const char* name;
    SpeakerArrangement arrangement;
    std::uint64_t bits;
  };
  // One bit stands for one speaker, so the number of set bits is the channel count: 0x3F has six
  // for k51, and 0x637 has 2 + 2 + 3 = 7 for k70Music. Mono is a speaker of its own at bit 19, not
  // the left bit of stereo. k50 is k51 without bit 3, so 0x3F becomes 0x37.
  const Case cases[] = {
      {"kEmpty", SpeakerArr::kEmpty, 0x0},      {"kMono", SpeakerArr::kMono, 0x80000},
      {"kStereo", SpeakerArr::kStereo, 0x3},    {"k30Cine", SpeakerArr::k30Cine, 0x7},
      {"k40Music", SpeakerArr::k40Music, 0x33}, {"k50", SpeakerArr::k50, 0x37},
      {"k51", SpeakerArr::k51, 0x3F},           {"k70Music", SpeakerArr::k70Music, 0x637},
      {"k71Cine", SpeakerArr::k71Cine, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(c.arrangement, c.bits) << c.name;
  // The two flags are bits 10 and 13: 0x400 + 0x2000 = 0x2400.
  EXPECT_EQ(ProcessContext::kTempoValid | ProcessContext::kTimeSigValid, 0x2400u);
}

#pragma once

// An editor view for the hosted test bundles, built in by VELMOR_TEST_VIEW:
// on its own X connection it puts a window of one colour into the host's
// window, watches that connection through the host's run loop and keeps a
// timer there, and journals what the host asks of it.
//   AnySize   takes any size (640 x 400 at first)
//   Fixed     500 x 400, cannot resize
//   AtLeast   at least 900 x 700
//   NoX11     refuses the X11 platform
// The attached view can be made to ask its frame for a new size (see
// VELMOR_TEST_VIEW_EXPORTS), as a plug-in does when its editor grows. A click
// into its window runs the click action its controller gave it (an edit, as a
// knob turned by the user).

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "HostedPlugin.h"
#include "vst3/Vst3RunLoop.h"
#include "vst3/Vst3View.h"

namespace VELMOR::VST3::TEST {

enum class ViewKind { AnySize, Fixed, AtLeast, NoX11 };

// The view's colour, as tests read it back from the screen.
inline constexpr unsigned long kViewColour = 0x2E8B57;
inline constexpr TimerInterval kViewTimerMs = 20;

class TestX11View final : public IPlugView,
                          public IPlugViewContentScaleSupport,
                          public IEventHandler,
                          public ITimerHandler {
 public:
  // The view attached last, null once it is removed. Host UI thread only.
  static TestX11View*& attachedView() {
    static TestX11View* view = nullptr;
    return view;
  }

  explicit TestX11View(ViewKind kind, std::function<void()> onClick = {})
      : kind_(kind), life_("view"), onClick_(std::move(onClick)) {
    size_ = kind == ViewKind::Fixed     ? ViewRect{0, 0, 500, 400}
            : kind == ViewKind::AtLeast ? ViewRect{0, 0, 900, 700}
                                        : ViewRect{0, 0, 640, 400};
  }

  tresult queryInterface(const TUID iid, void** obj) override {
    *obj = nullptr;
    if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid)) {
      *obj = static_cast<IPlugView*>(this);
    } else if (IPlugViewContentScaleSupport::iid.matches(iid)) {
      *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    } else if (IEventHandler::iid.matches(iid)) {
      *obj = static_cast<IEventHandler*>(this);
    } else if (ITimerHandler::iid.matches(iid)) {
      *obj = static_cast<ITimerHandler*>(this);
    } else {
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return life_.addRef(); }
  uint32 release() override {
    const uint32 left = life_.release();
    if (left == 0) delete this;
    return left;
  }

  tresult isPlatformTypeSupported(FIDString type) override {
    const bool x11 = type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
    const tresult r = x11 && kind_ != ViewKind::NoX11 ? kResultTrue : kResultFalse;
    journal(std::string("view.isPlatformTypeSupported ") + (type != nullptr ? type : "null"), r);
    return r;
  }
  tresult attached(void* parent, FIDString) override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || parent == nullptr) {
      journal("view.attached no display", kResultFalse);
      return kResultFalse;
    }
    const auto parentWindow = reinterpret_cast<Window>(parent);
    window_ = XCreateSimpleWindow(display_, parentWindow, 0, 0, static_cast<unsigned>(size_.width()),
                                  static_cast<unsigned>(size_.height()), 0, kViewColour, kViewColour);
    XSelectInput(display_, window_, ButtonPressMask);
    XMapWindow(display_, window_);
    // A round trip: the window exists for every client once attached() returns.
    XSync(display_, False);
    if (runLoop_ != nullptr) {
      journal("view.registerEventHandler", runLoop_->registerEventHandler(this, ConnectionNumber(display_)));
      journal("view.registerTimer", runLoop_->registerTimer(this, kViewTimerMs));
    }
    attachedView() = this;
    journal("view.attached", kResultOk);
    return kResultOk;
  }
  tresult removed() override {
    if (attachedView() == this) attachedView() = nullptr;
    if (runLoop_ != nullptr) {
      runLoop_->unregisterEventHandler(this);
      runLoop_->unregisterTimer(this);
    }
    if (display_ != nullptr) {
      if (window_ != 0) XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
    display_ = nullptr;
    window_ = 0;
    journal("view.removed", kResultOk);
    return kResultOk;
  }
  tresult onWheel(float) override { return kResultFalse; }
  tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
  tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
  tresult getSize(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    *size = size_;
    return kResultOk;
  }
  tresult onSize(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    size_ = *size;
    if (display_ != nullptr && window_ != 0) {
      XResizeWindow(display_, window_, static_cast<unsigned>(std::max(size_.width(), 1)),
                    static_cast<unsigned>(std::max(size_.height(), 1)));
      XSync(display_, False);
    }
    journal("view.onSize " + std::to_string(size_.width()) + "x" + std::to_string(size_.height()), kResultOk);
    if (nestedRequest_.right > 0 && frame_ != nullptr) {
      // Asks again from inside the size it is being given, once.
      ViewRect again = nestedRequest_;
      nestedRequest_ = ViewRect{};
      journal("view.nestedResizeView " + std::to_string(again.width()) + "x" + std::to_string(again.height()),
              frame_->resizeView(this, &again));
    }
    return kResultOk;
  }

  // Asks the frame for width x height (no rectangle at all when width < 0). With
  // a nested size, the onSize that follows asks for that one from inside.
  tresult requestSize(int32 width, int32 height, int32 nestedWidth, int32 nestedHeight) {
    if (frame_ == nullptr) return kNotInitialized;
    nestedRequest_ = ViewRect{0, 0, nestedWidth, nestedHeight};
    ViewRect wanted{0, 0, width, height};
    const tresult r = frame_->resizeView(this, width < 0 ? nullptr : &wanted);
    nestedRequest_ = ViewRect{};
    journal("view.resizeView " + std::to_string(width) + "x" + std::to_string(height), r);
    return r;
  }
  tresult onFocus(TBool) override { return kResultOk; }
  tresult setFrame(IPlugFrame* frame) override {
    if (runLoop_ != nullptr) runLoop_->release();
    runLoop_ = nullptr;
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    if (frame != nullptr) {
      void* loop = nullptr;
      if (frame->queryInterface(IRunLoop::iid.data(), &loop) == kResultOk) runLoop_ = static_cast<IRunLoop*>(loop);
    }
    journal(std::string("view.setFrame ") + (frame == nullptr      ? "null"
                                             : runLoop_ != nullptr ? "runloop"
                                                                   : "set"),
            kResultOk);
    return kResultOk;
  }
  tresult canResize() override { return kind_ == ViewKind::Fixed ? kResultFalse : kResultTrue; }
  tresult checkSizeConstraint(ViewRect* rect) override {
    if (rect == nullptr) return kInvalidArgument;
    if (kind_ == ViewKind::AtLeast) {
      rect->right = rect->left + std::max(rect->width(), 900);
      rect->bottom = rect->top + std::max(rect->height(), 700);
    }
    return kResultTrue;
  }

  tresult setContentScaleFactor(ScaleFactor factor) override {
    journal("view.setContentScaleFactor " + fixed6(factor), kResultOk);
    return kResultOk;
  }

  void onFDIsSet(FileDescriptor) override {
    if (display_ == nullptr) return;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ButtonPress && onClick_) {
        journal("view.click");
        onClick_();
      }
    }
  }
  void onTimer() override {
    // One line, however often it fires.
    if (timerCalls_++ == 0) journal("view.onTimer");
  }

 private:
  ~TestX11View() {
    if (runLoop_ != nullptr) runLoop_->release();
    if (frame_ != nullptr) frame_->release();
    if (attachedView() == this) attachedView() = nullptr;
  }

  ViewKind kind_;
  ObjectLife life_;
  ViewRect size_;
  Display* display_ = nullptr;
  Window window_ = 0;
  IRunLoop* runLoop_ = nullptr;
  IPlugFrame* frame_ = nullptr;
  ViewRect nestedRequest_{};
  int timerCalls_ = 0;
  std::function<void()> onClick_;
};

}  // namespace VELMOR::VST3::TEST

// Export of the view bundles, called by tests on the host's UI thread:
//   int velmor_test_view_request_size(int width, int height, int nestedWidth, int nestedHeight)
//     the attached view's resizeView answer (see requestSize), kNotInitialized without a view
#define VELMOR_TEST_VIEW_EXPORTS                                                                                   \
  VELMOR_TEST_EXPORT int velmor_test_view_request_size(int width, int height, int nestedWidth, int nestedHeight) { \
    using VELMOR::VST3::TEST::TestX11View;                                                                         \
    TestX11View* view = TestX11View::attachedView();                                                               \
    return view == nullptr ? VELMOR::VST3::kNotInitialized                                                         \
                           : view->requestSize(width, height, nestedWidth, nestedHeight);                          \
  }

/*
 * Carries a plug-in's resize request to the current UI context and, once the host window has taken
 * the size, tells the view through onSize. The object is reference counted and deletes itself at
 * the last release.
 */
#include "plugins/Vst3EditorFrame.h"

#include "plugins/PluginUiContext.h"
#include "plugins/Vst3HostLog.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

Ref<EditorFrame> EditorFrame::create(std::uintptr_t hostWindow, Ref<IRunLoop> runLoop) {
  return Ref<EditorFrame>::adopt(new EditorFrame(hostWindow, std::move(runLoop)));
}

tresult EditorFrame::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  // The query is passed on, so the caller gets the loop's own answer and this frame's count stays
  // as it was.
  if (IRunLoop::iid.matches(iid) && runLoop_) return runLoop_->queryInterface(iid, obj);
  if (!FUnknown::iid.matches(iid) && !IPlugFrame::iid.matches(iid)) return kNoInterface;
  addRef();
  *obj = static_cast<IPlugFrame*>(this);
  return kResultOk;
}

uint32 EditorFrame::release() {
  const uint32 left = refs_.decrement();
  if (left == 0) delete this;
  // Returned from the local copy, since refs_ is gone after the delete.
  return left;
}

tresult EditorFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  // A view that asks again from inside the onSize of this resize gets its answer at once.
  if (resizing_) return kResultOk;
  resizing_ = true;
  traceHostCall("<unknown>", "IPlugFrame::resizeView", "requested by plugin");
  tresult result = kResultOk;
  PluginUiContext* context = PluginUiContext::current();
  if (hostWindow_ == 0 || newSize == nullptr || newSize->width() <= 0 || newSize->height() <= 0) {
    result = kInvalidArgument;
  } else if (context == nullptr || !context->resizeEditorFrame(hostWindow_, newSize->width(), newSize->height())) {
    // No UI context, or one that refuses the size: the view is not told of a size the window never
    // took.
    result = kInternalError;
  } else if (view != nullptr) {
    view->onSize(newSize);
  }
  resizing_ = false;
  return result;
}

}  // namespace AUDIO_PROCESSING

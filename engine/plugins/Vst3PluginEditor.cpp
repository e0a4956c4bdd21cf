// The editor view of an instance: attached to a window the UI thread gives it
// (an X11 window id), kept in step with that window's size and scale, closed again.

#include <cstdio>

#include "plugins/ComponentHandler.h"
#include "plugins/PluginUiContext.h"
#include "plugins/Vst3EditorFrame.h"
#include "plugins/Vst3HostLog.h"
#include "plugins/Vst3PluginInstanceImpl.h"

namespace AUDIO_PROCESSING {

using namespace VELMOR::VST3;

namespace {

std::string scaleDetail(double scale, tresult result) {
  char text[64];
  std::snprintf(text, sizeof text, "scale=%.6f, tresult=%d", scale, static_cast<int>(result));
  return text;
}

}  // namespace

bool Vst3PluginInstance::openEditor(void* parent) {
  return shielded(*impl_, "opening its editor", false, [&]() -> bool {
    Impl& d = *impl_;
    if (!isLoaded()) {
      d.lastError = "Cannot open editor: plugin instance is not loaded";
      return false;
    }
    if (parent == nullptr) {
      d.lastError = "Cannot open editor: parent window handle is null";
      return false;
    }
    const auto parentId = reinterpret_cast<std::uintptr_t>(parent);
    if (d.editorView) {
      if (d.editorParent == parentId) return true;
      closeEditor();
    }
    if (!d.controller) {
      d.lastError = "Controller is not available for this plugin instance";
      return false;
    }
    if (!d.componentHandler) d.componentHandler = Vst3Ref<IComponentHandler>::adopt(ComponentHandler::create(&d));
    traceHostCall(d.plugin, "IEditController::setComponentHandler", "before call");
    const tresult handler = d.controller->setComponentHandler(d.componentHandler.get());
    traceHostCall(d.plugin, "IEditController::setComponentHandler", tresultDetail(handler));
    if (handler != kResultOk) {
      d.lastError = formatTresultError("IEditController::setComponentHandler failed", handler);
      return false;
    }
    syncControllerState();

    traceHostCall(d.plugin, "IEditController::createView", "requesting ViewType::kEditor");
    Vst3Ref<IPlugView> view;
    if (IPlugView* created = d.controller->createView(kViewTypeEditor)) {
      view = queryVst3<IPlugView>(created);
      created->release();
    }
    if (!view) {
      d.lastError = "Controller did not provide editor view";
      traceHostCall(d.plugin, "IEditController::createView", "returned null");
      return false;
    }
    const tresult platform = view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID);
    traceHostCall(d.plugin, "IPlugView::isPlatformTypeSupported", tresultDetail(platform));
    if (platform != kResultTrue) {
      d.lastError = "Editor does not support X11EmbedWindowID platform type";
      return false;
    }
    Vst3Ref<IPlugViewContentScaleSupport> scale = queryVst3<IPlugViewContentScaleSupport>(view);
    if (scale) {
      const tresult r = scale->setContentScaleFactor(static_cast<float>(d.contentScale));
      traceHostCall(d.plugin, "IPlugViewContentScaleSupport::setContentScaleFactor", scaleDetail(d.contentScale, r));
    }
    Vst3Ref<EditorFrame> frame = EditorFrame::create(parentId, Vst3Ref<IRunLoop>::retain(d.runLoop.get()));
    const tresult framed = view->setFrame(frame.get());
    traceHostCall(d.plugin, "IPlugView::setFrame", tresultDetail(framed));
    if (framed != kResultOk) {
      d.lastError = formatTresultError("IPlugView::setFrame failed", framed);
      return false;
    }
    const tresult attached = view->attached(parent, kPlatformTypeX11EmbedWindowID);
    traceHostCall(d.plugin, "IPlugView::attached", tresultDetail(attached));
    if (attached != kResultOk) {
      d.lastError = formatTresultError("IPlugView::attached failed", attached);
      view->setFrame(nullptr);
      return false;
    }
    ViewRect size;
    const tresult sized = view->getSize(&size);
    traceHostCall(d.plugin, "IPlugView::getSize", tresultDetail(sized));
    if (sized == kResultOk && size.width() > 0 && size.height() > 0) {
      if (PluginUiContext* context = PluginUiContext::current()) {
        context->resizeEditorHost(parentId, size.width(), size.height());
      }
    }
    d.contentScaleSupport = std::move(scale);
    d.editorView = std::move(view);
    d.editorFrame = std::move(frame);
    d.editorParent = parentId;
    traceHostCall(d.plugin, "openEditor", "success");
    return true;
  });
}

void Vst3PluginInstance::closeEditor() {
  shieldedVoid(*impl_, "closing its editor", [&] {
    Impl& d = *impl_;
    if (d.editorView) {
      traceHostCall(d.plugin, "IPlugView::removed", "before call");
      traceHostCall(d.plugin, "IPlugView::removed", tresultDetail(d.editorView->removed()));
      traceHostCall(d.plugin, "IPlugView::setFrame(nullptr)", tresultDetail(d.editorView->setFrame(nullptr)));
      // The scale interface was asked of the view: it is given back before the
      // view itself, so that the view's own reference is the last one to go.
      d.contentScaleSupport.reset();
      d.editorView.reset();
    }
    d.editorFrame.reset();
    d.editorParent = 0;
    d.contentScaleSupport.reset();
  });
}

void Vst3PluginInstance::resizeEditor(std::int32_t width, std::int32_t height, std::int32_t* outWidth,
                                      std::int32_t* outHeight) {
  shieldedVoid(*impl_, "resizing its editor", [&] {
    Impl& d = *impl_;
    if (!d.editorView || width <= 0 || height <= 0) return;
    ViewRect r{0, 0, width, height};
    // Only a view that says it can resize is asked to constrain, and only its
    // kResultTrue counts; a fixed view keeps its own size.
    const tresult resizable = d.editorView->canResize();
    if (resizable == kResultTrue) {
      ViewRect constrained = r;
      const tresult c = d.editorView->checkSizeConstraint(&constrained);
      traceHostCall(d.plugin, "IPlugView::checkSizeConstraint", tresultDetail(c));
      if (c == kResultTrue && constrained.width() > 0 && constrained.height() > 0) r = constrained;
    } else {
      ViewRect own;
      if (d.editorView->getSize(&own) == kResultOk && own.width() > 0 && own.height() > 0) {
        r = ViewRect{0, 0, own.width(), own.height()};
      }
    }
    traceHostCall(d.plugin, "IPlugView::onSize", tresultDetail(d.editorView->onSize(&r)));
    if (outWidth != nullptr) *outWidth = r.width();
    if (outHeight != nullptr) *outHeight = r.height();
  });
}

void Vst3PluginInstance::setEditorContentScale(double scale) {
  shieldedVoid(*impl_, "scaling its editor", [&] {
    Impl& d = *impl_;
    if (!d.editorView || !d.contentScaleSupport || !(scale > 0)) return;
    d.contentScale = scale;
    const tresult r = d.contentScaleSupport->setContentScaleFactor(static_cast<float>(scale));
    traceHostCall(d.plugin, "IPlugViewContentScaleSupport::setContentScaleFactor", scaleDetail(scale, r));
  });
}

}  // namespace AUDIO_PROCESSING

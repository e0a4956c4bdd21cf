#pragma once

#include <cstdint>
#include <memory>

namespace AUDIO_PROCESSING {

class UiEventSources;

// What plug-in-facing code may use of the plug-in UI thread it runs on: the
// loop's event sources (for a plug-in's run loop) and the sizing of editor
// windows (for a view's frame). Window ids are X11 window ids.
class PluginUiContext {
 public:
  virtual std::shared_ptr<UiEventSources> eventSources() = 0;
  // Sets the editor host window `host` to width x height.
  virtual bool resizeEditorHost(std::uintptr_t host, int width, int height) = 0;
  // Sets the top-level window holding `host`, and `host` itself, to width x height.
  virtual bool resizeEditorFrame(std::uintptr_t host, int width, int height) = 0;

  // The context of the calling thread; null on any thread but a plug-in UI thread.
  static PluginUiContext* current();
  static void setCurrent(PluginUiContext* context);

 protected:
  ~PluginUiContext() = default;
};

}  // namespace AUDIO_PROCESSING

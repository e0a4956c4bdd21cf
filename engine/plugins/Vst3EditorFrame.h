#pragma once

#include <cstdint>

#include "vst3/RefCount.h"
#include "vst3/Vst3Ref.h"
#include "vst3/Vst3RunLoop.h"
#include "vst3/Vst3View.h"

namespace AUDIO_PROCESSING {

// The frame an instance gives its editor view: the plug-in asks through it for
// a new size of the window the view is attached to. On Linux the frame also
// answers the run loop, as plug-ins look for it there.
class EditorFrame final : public VELMOR::VST3::IPlugFrame {
 public:
  static VELMOR::VST3::Ref<EditorFrame> create(std::uintptr_t hostWindow,
                                               VELMOR::VST3::Ref<VELMOR::VST3::IRunLoop> runLoop);

  VELMOR::VST3::tresult queryInterface(const VELMOR::VST3::TUID iid, void** obj) override;
  VELMOR::VST3::uint32 addRef() override { return refs_.increment(); }
  VELMOR::VST3::uint32 release() override;
  VELMOR::VST3::tresult resizeView(VELMOR::VST3::IPlugView* view, VELMOR::VST3::ViewRect* newSize) override;

  VELMOR::VST3::uint32 refCount() const { return refs_.value(); }

 private:
  EditorFrame(std::uintptr_t hostWindow, VELMOR::VST3::Ref<VELMOR::VST3::IRunLoop> runLoop)
      : hostWindow_(hostWindow), runLoop_(std::move(runLoop)) {}
  ~EditorFrame() = default;

  VELMOR::VST3::RefCount refs_;
  std::uintptr_t hostWindow_;
  VELMOR::VST3::Ref<VELMOR::VST3::IRunLoop> runLoop_;
  bool resizing_ = false;
};

}  // namespace AUDIO_PROCESSING

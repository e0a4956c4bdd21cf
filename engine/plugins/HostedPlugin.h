#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/instruments/ProcessorIface.h"
#include "plugins/Vst3Processor.h"

namespace AUDIO_PROCESSING {

// One slot of the hosted-plug-in registry. Its position in the registry is the
// plug-in index clients use; a slot is emptied (processor reset) but never
// erased, so indexes never shift. Control thread only.
struct HostedPlugin {
  // Shared with the channel chain's link and with UI-thread tasks; empty when
  // the slot is.
  std::shared_ptr<Vst3Processor> processor;
  // The link object in the channel's chain: the key a detach command names.
  // Not owning; meaningless once the slot is empty.
  ProcessorIface* chainProcessor = nullptr;
  std::uint32_t channelId = 0;
  // The path as the load request gave it (the processor forgets it on unload).
  std::string path;
  // Copied from the instance when the load was published.
  std::string pluginName;
  std::string pluginCategory;
  // Decided by the category alone at publish time.
  bool isInstrument = false;
  // Attached at the front of the chain (it took a built-in instrument's place).
  bool attachedFirst = false;

  bool occupied() const { return processor != nullptr; }
  std::uint64_t detachKey() const { return reinterpret_cast<std::uint64_t>(chainProcessor); }
  // Empties the slot; the processor lives on while the chain or a task holds it.
  void clear() {
    processor.reset();
    chainProcessor = nullptr;
  }
};

}  // namespace AUDIO_PROCESSING

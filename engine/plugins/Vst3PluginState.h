#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a plug-in instance keeps of its settings: the bytes its component wrote
// (IComponent::getState) and the bytes its controller wrote
// (IEditController::getState), each in the plug-in's own format. Either may be
// empty: nothing was written, or there was nothing to ask.
namespace AUDIO_PROCESSING {

// The most one side of a state may hold. Both sides travel base64-encoded in
// one reply line to the desktop, whose reader takes lines of at most 16 MiB:
// two sides of this size fill 11.2 MiB of it, with room for the rest.
inline constexpr std::size_t kMaxPluginStateBytes = std::size_t{4} << 20;

struct Vst3PluginState {
  std::string component;
  std::string controller;

  bool empty() const { return component.empty() && controller.empty(); }
};

// Standard base64 with padding, as the desktop and the page read it.
std::string encodeBase64(std::string_view bytes);
// None for text that is not base64 (white space is not skipped).
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace AUDIO_PROCESSING

#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/GainPan.h"
#include "commands/Units.h"

namespace velmor::commands {

using nlohmann::json;

json add_live_instrument_channel(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t device = args.u32("inputDeviceId");
  const std::uint32_t offset = args.u32("inputChannelOffset");
  const std::uint32_t count = args.u32("inputChannelCount");
  if (count == 0)
    return validation_error("error.validation.invalid_input_channel_count", {{"inputChannelCount", 0}},
                            "inputChannelCount must be a positive integer");
  return forward(engine, "channel.add_live_instrument", "control",
                 {{"inputChannelCount", count}, {"inputChannelOffset", offset}, {"inputDeviceId", device}});
}

json add_midi_tab_track_channel(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t track = args.u32("tabTrackId");
  const std::uint32_t midi_channel = args.u32("midiChannel");
  const std::uint32_t tempo_revision = args.u32("tempoMapRevision");
  const std::uint32_t routing_revision = args.u32("routingRevision");
  return forward(engine, "channel.add_midi_tab_track", "control",
                 {{"midiChannel", midi_channel},
                  {"routingRevision", routing_revision},
                  {"tabTrackId", track},
                  {"tempoMapRevision", tempo_revision}});
}

json channel_load_instrument(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const std::string instrument = args.string("instrument");
  return forward(engine, "channel.load_instrument", "heavy", {{"channelId", channel}, {"instrument", instrument}});
}

json remove_channel(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  return forward(engine, "channel.remove", "control", {{"channelId", channel}});
}

json list_channels(const CommandArgs& args, const CommandServices& services) {
  return forward(args.state(services.engine, "engineManager"), "channel.list", "control", json::object());
}

json set_channel_mute(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const bool muted = args.boolean("muted");
  return forward(engine, "channel.set_mute", "control", {{"channelId", channel}, {"muted", muted}});
}

json set_channel_gain(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const float gain = args.single("gain");
  if (auto refusal = gain_refusal(gain)) return *refusal;
  return forward(engine, "channel.set_gain", "control", {{"channelId", channel}, {"gainMilli", gain_milli(gain)}});
}

json set_channel_pan(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const std::uint32_t channel = args.u32("channelId");
  const float pan = args.single("pan");
  if (auto refusal = pan_refusal(pan)) return *refusal;
  return forward(engine, "channel.set_pan", "control", {{"channelId", channel}, {"panMilli", pan_milli(pan)}});
}

}  // namespace velmor::commands

#include "commands/Commands.h"
#include "commands/Forward.h"
#include "commands/GainPan.h"
#include "commands/Units.h"

namespace velmor::commands {
namespace {

using nlohmann::json;

json gain_command(const CommandArgs& args, const CommandServices& services, const char* command) {
  auto& engine = args.state(services.engine, "engineManager");
  const float gain = args.single("gain");
  if (auto refusal = gain_refusal(gain)) return *refusal;
  return forward(engine, command, "control", {{"gainMilli", gain_milli(gain)}});
}

}  // namespace

json set_master_gain(const CommandArgs& args, const CommandServices& services) {
  return gain_command(args, services, "engine.master_gain.set");
}
json set_instrument_input_gain(const CommandArgs& args, const CommandServices& services) {
  return gain_command(args, services, "engine.input_gain.set");
}

json set_instrument_input_pan(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const float pan = args.single("pan");
  if (auto refusal = pan_refusal(pan)) return *refusal;
  return forward(engine, "engine.input_pan.set", "control", {{"panMilli", pan_milli(pan)}});
}

json set_input_muted(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const bool muted = args.boolean("muted");
  return forward(engine, "engine.input.set_muted", "control", {{"muted", muted}});
}

json get_engine_mix_status(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const bool reset = args.optional_boolean("reset").value_or(false);
  return forward(engine, "engine.mix_status", "control", {{"reset", reset}});
}

json set_engine_mix_policy(const CommandArgs& args, const CommandServices& services) {
  auto& engine = args.state(services.engine, "engineManager");
  const auto tab_trim = args.optional_u32("tabPlaybackTrimMilli");
  const auto headroom = args.optional_u32("headroomExponentMilli");
  const auto master_trim = args.optional_u32("masterTrimMilli");
  json payload = json::object();
  if (tab_trim) payload["tabPlaybackTrimMilli"] = *tab_trim;
  if (headroom) payload["headroomExponentMilli"] = *headroom;
  if (master_trim) payload["masterTrimMilli"] = *master_trim;
  return forward(engine, "engine.mix_policy.set", "control", payload);
}

}  // namespace velmor::commands

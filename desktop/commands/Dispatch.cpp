#include "commands/Dispatch.h"

#include <array>

#include "commands/CommandLimits.h"
#include "commands/Commands.h"

namespace velmor::commands {
namespace {

enum class Mode { Sync, Async, Print };

struct Entry {
  std::string_view name;
  Body body;
  Mode mode;
  AsyncBody async_body = nullptr;
};

#define SYNC(name) \
  Entry { #name, name, Mode::Sync }
#define ASYNC(name) \
  Entry { #name, nullptr, Mode::Async, name }

const std::array kCommands = {
    SYNC(greet),
    SYNC(get_engine_mode),
    SYNC(is_primary_mouse_pressed),
    SYNC(get_catalog_settings),
    SYNC(init_instrument_inputs),
    SYNC(get_audio_drivers_info),
    SYNC(get_audio_driver_details),
    SYNC(refresh_audio_config),
    SYNC(apply_audio_driver_config),
    SYNC(set_instrument_input),
    SYNC(ensure_audio_stream_started),
    SYNC(set_input_muted),
    SYNC(set_instrument_input_pan),
    SYNC(set_instrument_input_gain),
    SYNC(set_master_gain),
    SYNC(get_engine_mix_status),
    SYNC(set_engine_mix_policy),
    SYNC(transport_play),
    SYNC(transport_pause),
    SYNC(transport_stop),
    SYNC(transport_seek),
    SYNC(transport_seek_ticks),
    SYNC(transport_tick_to_sample),
    SYNC(transport_set_loop_range),
    SYNC(transport_set_tempo),
    SYNC(metronome_configure),
    SYNC(metronome_set_grid),
    SYNC(midi_schedule_status),
    SYNC(midi_schedule_channel_status),
    SYNC(send_track_midi_schedule),
    SYNC(add_live_instrument_channel),
    SYNC(add_midi_tab_track_channel),
    SYNC(channel_load_instrument),
    SYNC(remove_channel),
    SYNC(list_channels),
    SYNC(set_channel_mute),
    SYNC(set_channel_gain),
    SYNC(set_channel_pan),
    SYNC(get_plugin_diagnostics),
    SYNC(remove_instrument_plugin),
    SYNC(set_instrument_plugin_enabled),
    SYNC(focus_instrument_plugin_ui),
    SYNC(close_instrument_plugin_ui),
    SYNC(remove_channel_plugin),
    SYNC(set_channel_plugin_enabled),
    SYNC(open_channel_plugin_ui),
    SYNC(get_channel_plugin_state),
    SYNC(get_plugin_vendor),
    SYNC(get_plugin_category),
    ASYNC(load_channel_plugin),
    ASYNC(add_instrument_plugin),
    ASYNC(open_instrument_plugin_ui),
    SYNC(start_vst_scan),
    SYNC(cancel_vst_scan),
    SYNC(vst_scan_results),
    SYNC(vst_scan_status),
    Entry{"save_alphatab_print_pdf", nullptr, Mode::Print},
};

#undef SYNC
#undef ASYNC

static_assert(kCommands.size() == 57);

const Entry* find(std::string_view name) {
  // Most names are turned away by their length alone.
  if (name.size() < limits::kMinNameLength || name.size() > limits::kMaxNameLength) return nullptr;
  for (const Entry& e : kCommands) {
    if (e.name.size() == name.size() && e.name == name) return &e;
  }
  return nullptr;
}

void run(const CommandCall& call, Body body, const CommandServices& services) {
  try {
    nlohmann::json answer = body(CommandArgs(call), services);
    call.answer(true, std::move(answer));
  } catch (const ArgRejection& rejection) {
    call.answer(false, rejection.what());
  }
}

void run_async(const CommandCall& call, AsyncBody body, const CommandServices& services) {
  AfterReply after;
  try {
    nlohmann::json answer = body(CommandArgs(call), services, after);
    call.answer(true, std::move(answer));
  } catch (const ArgRejection& rejection) {
    call.answer(false, rejection.what());
  }
  if (after) after();
}

}  // namespace

bool is_desktop_command(std::string_view name) { return find(name) != nullptr; }

bool dispatch(CommandCall call, const CommandServices& services) {
  const Entry* entry = find(call.name);
  if (entry == nullptr) return false;
  switch (entry->mode) {
    case Mode::Sync: run(call, entry->body, services); break;
    case Mode::Async:
      if (!services.spawn) {
        call.answer(false, "command " + call.name + " has no task runtime to run on");
        break;
      }
      // The task holds its own copy of the services: the call may outlive this frame.
      services.spawn(
          [call = std::move(call), body = entry->async_body, services]() { run_async(call, body, services); });
      break;
    case Mode::Print:
      if (services.print_pdf) {
        services.print_pdf(std::move(call));
      } else {
        call.answer(false, "printing is not available");
      }
      break;
  }
  return true;
}

}  // namespace velmor::commands

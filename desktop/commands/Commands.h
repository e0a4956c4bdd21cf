#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "commands/CommandArgs.h"

// The desktop commands' bodies: each reads its arguments, runs its own checks
// before the engine state lock, talks to the engine and returns what the page
// gets (the envelope, or a bare value where a command answers without one). An
// argument that cannot be read leaves by ArgRejection.
namespace velmor::commands {

using Body = nlohmann::json (*)(const CommandArgs&, const CommandServices&);

// Work an asynchronous command still has to do once the page has its answer, on
// the same task.
using AfterReply = std::function<void()>;
using AsyncBody = nlohmann::json (*)(const CommandArgs&, const CommandServices&, AfterReply&);

#define VELMOR_COMMAND(name) nlohmann::json name(const CommandArgs& args, const CommandServices& services)

// Transport.
VELMOR_COMMAND(transport_play);
VELMOR_COMMAND(transport_pause);
VELMOR_COMMAND(transport_stop);
VELMOR_COMMAND(transport_seek);
VELMOR_COMMAND(transport_seek_ticks);
VELMOR_COMMAND(transport_tick_to_sample);
VELMOR_COMMAND(transport_set_loop_range);
VELMOR_COMMAND(transport_set_tempo);

// Metronome and MIDI schedule.
VELMOR_COMMAND(metronome_configure);
VELMOR_COMMAND(metronome_set_grid);
VELMOR_COMMAND(midi_schedule_status);
VELMOR_COMMAND(midi_schedule_channel_status);
VELMOR_COMMAND(send_track_midi_schedule);

// Channels.
VELMOR_COMMAND(add_live_instrument_channel);
VELMOR_COMMAND(add_midi_tab_track_channel);
VELMOR_COMMAND(channel_load_instrument);
VELMOR_COMMAND(remove_channel);
VELMOR_COMMAND(list_channels);
VELMOR_COMMAND(set_channel_mute);
VELMOR_COMMAND(set_channel_gain);
VELMOR_COMMAND(set_channel_pan);

// Master bus and live input.
VELMOR_COMMAND(set_master_gain);
VELMOR_COMMAND(set_instrument_input_gain);
VELMOR_COMMAND(set_instrument_input_pan);
VELMOR_COMMAND(set_input_muted);
VELMOR_COMMAND(get_engine_mix_status);
VELMOR_COMMAND(set_engine_mix_policy);

// Audio drivers.
VELMOR_COMMAND(get_audio_drivers_info);
VELMOR_COMMAND(get_audio_driver_details);
VELMOR_COMMAND(refresh_audio_config);
VELMOR_COMMAND(init_instrument_inputs);
VELMOR_COMMAND(set_instrument_input);
VELMOR_COMMAND(apply_audio_driver_config);
VELMOR_COMMAND(ensure_audio_stream_started);

// Answered by the desktop alone.
VELMOR_COMMAND(greet);
VELMOR_COMMAND(get_engine_mode);
VELMOR_COMMAND(is_primary_mouse_pressed);
VELMOR_COMMAND(get_catalog_settings);

// Plug-in chains, loading and caches.
VELMOR_COMMAND(get_plugin_diagnostics);
VELMOR_COMMAND(remove_instrument_plugin);
VELMOR_COMMAND(set_instrument_plugin_enabled);
VELMOR_COMMAND(focus_instrument_plugin_ui);
VELMOR_COMMAND(close_instrument_plugin_ui);
VELMOR_COMMAND(remove_channel_plugin);
VELMOR_COMMAND(set_channel_plugin_enabled);
VELMOR_COMMAND(open_channel_plugin_ui);
VELMOR_COMMAND(get_channel_plugin_state);
VELMOR_COMMAND(get_plugin_vendor);
VELMOR_COMMAND(get_plugin_category);

// Plug-in loads, on the task runtime.
#define VELMOR_ASYNC_COMMAND(name) \
  nlohmann::json name(const CommandArgs& args, const CommandServices& services, AfterReply& after)
VELMOR_ASYNC_COMMAND(load_channel_plugin);
VELMOR_ASYNC_COMMAND(add_instrument_plugin);
VELMOR_ASYNC_COMMAND(open_instrument_plugin_ui);
#undef VELMOR_ASYNC_COMMAND

// Plug-in scans.
VELMOR_COMMAND(start_vst_scan);
VELMOR_COMMAND(cancel_vst_scan);
VELMOR_COMMAND(vst_scan_results);
VELMOR_COMMAND(vst_scan_status);

#undef VELMOR_COMMAND

}  // namespace velmor::commands

// End to end: desktop commands called from the page of the real velmor reach the real
// engine, which plays through a simulated driver.
// Usage: node commands.e2e.mjs <velmor executable>
import assert from 'node:assert/strict';
import { sleep, within, launchDesktop, invokeIn, commandData } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: commands.e2e.mjs <velmor>');

const app = await launchDesktop(velmor, { name: 'commands e2e', driver: { name: 'Sim E2E' }, deadlineMs: 480000 });
const { main } = app;
const data = commandData(main);

// Rejected before the engine, with the texts the page sees.
assert.deepEqual(await invokeIn(main, 'Transport_play', {}), { ok: false, error: 'Command Transport_play not found' });
assert.deepEqual(await invokeIn(main, 'set_channel_mute', {}), { ok: false,
  error: 'invalid args `channelId` for command `set_channel_mute`: command set_channel_mute missing required key channelId' });
// An array as the whole argument is a bytes payload: no keyed value can be read from it.
assert.deepEqual(await invokeIn(main, 'get_engine_mix_status', [1, 2]), { ok: false,
  error: 'invalid args `reset` for command `get_engine_mix_status`: command get_engine_mix_status expected a value for key reset but the IPC call used a bytes payload' });
assert.deepEqual(await invokeIn(main, 'window:is_visible', [1]), { ok: false,
  error: 'invalid args for command window:is_visible: not a JSON object' });
const refused = await invokeIn(main, 'transport_seek', { samplePosition: -1 });
assert.equal(refused.value.error.i18n_key, 'error.validation.invalid_sample_position');
const pressed = await invokeIn(main, 'is_primary_mouse_pressed', {});
assert.deepEqual(pressed, { ok: true, value: false });
assert.equal((await data('get_engine_mode')).mode, 'auto');

const drivers = (await data('get_audio_drivers_info')).drivers;
const sim = drivers.find((d) => d.label === 'Sim E2E');
assert.ok(sim, JSON.stringify(drivers));
assert.equal((await data('apply_audio_driver_config', { driverIndex: sim.value })).driverName, 'Sim E2E');
const status = await data('ensure_audio_stream_started');
assert.equal(status.open, true);
assert.equal(status.started, true);
const added = await data('add_midi_tab_track_channel', { tabTrackId: 1, midiChannel: 0, tempoMapRevision: 0, routingRevision: 0 });
assert.equal(added.sourceType, 'midi_tab_track');
assert.deepEqual(await data('set_channel_gain', { channelId: added.channelId, gain: 0.5 }), {});
const channel = (await data('list_channels')).channels.find((c) => c.channelId === added.channelId);
assert.equal(channel.gain, 0.5);
assert.equal((await data('transport_set_tempo', { bpm: 120 })).state.tempoMilliBpm, 120000);

// The engine's snapshots reach the page as events, and a schedule sent from the page
// reaches the engine whole.
await main.evaluate(async () => {
  const { listen } = await import('/native/core.js');
  window.snapshots = [];
  await listen('transport://snapshot', (e) => window.snapshots.push(e.payload));
});
const refusedEvent = await invokeIn(main, 'send_track_midi_schedule',
  { channelId: added.channelId, tempoMilliBpm: 120000, ticksPerQuarter: 960, events: [[0, 0x90, 16, 60, 90]] });
assert.equal(refusedEvent.value.error.i18n_key, 'error.validation.invalid_midi_event', JSON.stringify(refusedEvent));
const events = [];
for (let p = 0; p < 300; p += 1) {
  const on = 480 + p * 8;
  events.push([on, 0x90, 0, 60 + (p % 12), 90]);
  events.push({ tickPosition: on + 4, status: 0x80, channel: 0, data1: 60 + (p % 12), data2: 0 });
}
const sent = await data('send_track_midi_schedule',
  { channelId: added.channelId, tempoMilliBpm: 120000, ticksPerQuarter: 960, events });
assert.deepEqual(sent, { channelId: added.channelId, chunkCount: 3, eventCount: 600 });

const play = await data('transport_play', [1, 2]);  // reads no argument, so a raw payload does not matter
assert.equal(play.queued, true);
assert.ok('playbackState' in play.state, JSON.stringify(play));
// The schedule's last note is played 1.5 s in; the ceiling only guards against a hang.
let schedule;
for (const end = Date.now() + 60000; ; await sleep(50)) {
  schedule = await data('midi_schedule_status');
  if (schedule.dispatchedEvents >= 600 || Date.now() > end) break;
}
assert.equal(schedule.dispatchedEvents, 600, JSON.stringify(schedule));
assert.equal(schedule.droppedEvents, 0, JSON.stringify(schedule));
// Snapshots keep coming while it plays: twenty of them, the playhead moving between the playing ones.
await main.waitForFunction(() => {
  const playing = window.snapshots.filter((p) => p.playback_state === 1);
  return window.snapshots.length >= 20 && playing.length > 1 && playing.at(-1).sample_position > playing[0].sample_position;
}, { timeout: 180000 }).catch(async () => {
  assert.fail(`snapshots: ${JSON.stringify(await main.evaluate(() => window.snapshots.map((p) => [p.playback_state, p.sample_position])))}`);
});
const snapshots = await main.evaluate(() => window.snapshots.map((p) => ({ keys: Object.keys(p), p })));
assert.ok(snapshots.length >= 20, `only ${snapshots.length} snapshots`);
assert.deepEqual(snapshots[0].keys, ['sequence', 'generation', 'sample_position', 'tick_position_q32',
  'tempo_milli_bpm', 'channel_levels', 'playback_state', 'flags', 'timestamp_ns', 'sample_rate', 'source_id',
  'source_type', 'source_generation']);
for (let i = 1; i < snapshots.length; i += 1) assert.ok(snapshots[i].p.sequence > snapshots[i - 1].p.sequence);
const playing = snapshots.filter((s) => s.p.playback_state === 1);
assert.ok(playing.length > 0, 'no snapshot while playing');
assert.ok(playing.at(-1).p.sample_position > playing[0].p.sample_position, 'the playhead does not move');

await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
await app.disconnect();
assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
console.log('commands e2e: ok');

// End to end: plug-ins loaded from the page of the real velmor into the real engine,
// then switched off, shown and removed again by path, all by the desktop's commands;
// then bundles that crash the engine or hang its plug-in UI thread, each followed by a
// load that succeeds. The hang waits out the engine's UI-thread wait, shortened to 5 s here.
// Usage: node plugins.e2e.mjs <velmor executable> <test bundle folder>
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { launchDesktop, invokeIn, commandData, jsonLines, within } from './support.mjs';

const [velmor, bundles] = process.argv.slice(2);
if (!velmor || !bundles) throw new Error('usage: plugins.e2e.mjs <velmor> <test bundle folder>');

// The engine (and the desktop, which reads it too) gives up on a UI-thread step after 5 s
// instead of 90 s, so the hanging bundle below is found stuck soon.
const app = await launchDesktop(velmor, { name: 'plugins e2e', driver: { name: 'Sim Plugins' },
  env: { VELMOR_UI_TASK_TIMEOUT_MS: '5000' }, deadlineMs: 660000 });
const { main } = app;
const ipcLog = () => jsonLines(join(app.profile.logs, 'desktop_IPC.jsonl'));
const ipcEvents = (name) => ipcLog().filter((e) => e.event === name);
const data = commandData(main);
const refusal = async (command, args) => {
  const r = await invokeIn(main, command, args);
  assert.equal(r.ok, true, `${command}: ${JSON.stringify(r)}`);
  assert.equal(r.value.status, 'error', `${command}: ${JSON.stringify(r.value)}`);
  return r.value.error;
};

const sim = (await data('get_audio_drivers_info')).drivers.find((d) => d.label === 'Sim Plugins');
assert.ok(sim);
await data('apply_audio_driver_config', { driverIndex: sim.value });
assert.equal((await data('ensure_audio_stream_started')).started, true);
const { channelId } = await data('add_midi_tab_track_channel',
  { tabTrackId: 1, midiChannel: 0, tempoMapRevision: 0, routingRevision: 0 });

// A relative path never reaches the engine.
assert.equal((await refusal('load_channel_plugin', { path: 'Gain.vst3', channelId })).i18n_key,
  'error.validation.plugin_path_not_absolute');

const gain = join(bundles, 'Gain.vst3');
const record = await data('load_channel_plugin', { path: ` ${gain}\t`, channelId });
assert.equal(record.path, gain);
assert.equal(record.channelId, channelId);
assert.equal(record.pluginCategory, '');
assert.equal(typeof record.index, 'number');
assert.deepEqual(Object.keys(record), [...Object.keys(record)].sort());
assert.deepEqual(await data('get_plugin_vendor', { path: gain }), { vendor: record.vendor });
assert.deepEqual(await data('get_plugin_category', { path: gain }), { category: '' });

const hosted = (await data('get_plugin_diagnostics')).plugins.find((p) => p.index === record.index);
assert.equal(hosted.path, gain);
assert.equal(hosted.enabled, true);

// The gain effect has no editor: the engine's own refusal comes back.
assert.equal((await refusal('open_channel_plugin_ui', { channelId, path: gain })).code, 'INTERNAL');
// An instrument with an editor on the same channel; the lookup folds ASCII case.
const viewed = join(bundles, 'SineViewFixed.vst3');
await data('load_channel_plugin', { path: viewed, channelId });
const size = await data('open_channel_plugin_ui', { channelId, path: join(bundles, 'SINEVIEWFIXED.vst3'),
  x: -20, y: 10, name: ' Sine ' });
assert.deepEqual(Object.keys(size), ['height', 'width']);
assert.ok(size.width > 0 && size.height > 0, JSON.stringify(size));
assert.deepEqual(await data('close_instrument_plugin_ui'), {});

assert.deepEqual(await data('set_channel_plugin_enabled', { channelId, path: gain, enabled: false }), {});
const off = (await data('get_plugin_diagnostics')).plugins.find((p) => p.index === record.index);
assert.equal(off.enabled, false);
// Another channel does not host it.
assert.equal((await refusal('set_channel_plugin_enabled', { channelId: channelId + 100, path: gain, enabled: true }))
  .code, 'VST_404');

assert.deepEqual(await data('remove_channel_plugin', { channelId, path: gain }), {});
assert.equal((await data('get_plugin_diagnostics')).plugins.some((p) => p.index === record.index), false);
// Gone already counts as removed.
assert.deepEqual(await data('remove_channel_plugin', { channelId, path: gain }), {});

// The live-input instrument: the second add finds it hosted and loads nothing.
const sine = join(bundles, 'Sine.vst3');
assert.deepEqual(await data('add_instrument_plugin', { path: sine }), {});
assert.deepEqual(await data('add_instrument_plugin', { path: ` ${sine}` }), {});
const already = ipcEvents('plugin.add.already_loaded');
assert.equal(already.length, 1, JSON.stringify(already));
assert.deepEqual(already[0].payload, { path: sine });
assert.equal((await data('get_plugin_diagnostics')).plugins.filter((p) => p.path === sine).length, 1);
assert.equal((await data('get_plugin_category', { path: sine })).category, 'virtual_instrument');
assert.deepEqual(await data('remove_instrument_plugin', { path: sine }), {});

// A bundle that takes the engine down as it loads: the answer says so and names it,
// not what the restarted engine makes of the old job's number.
const crash = join(bundles, 'Crash.vst3');
const ended = await refusal('load_channel_plugin', { path: crash, channelId });
assert.equal(ended.i18n_key, 'error.audio.engine.ended_during_plugin_load', JSON.stringify(ended));
assert.equal(ended.technical_message, `audio engine ended while loading plugin: ${crash}`);
assert.deepEqual(ended.i18n_params, { path: crash });
// The restarted engine loads the next one (the old engine's channels went with it).
assert.deepEqual(await data('add_instrument_plugin', { path: gain }), {});
assert.deepEqual((await data('get_plugin_diagnostics')).plugins.map((p) => p.path), [gain]);

// A module that never comes back holds the engine's plug-in UI thread: its load fails
// once the engine stops waiting, and the next load gets a restarted engine.
const hang = join(bundles, 'Hang.vst3');
const hung = await refusal('add_instrument_plugin', { path: hang });
assert.match(hung.technical_message, /Failed to prepare\/load plugin on UI thread|UI task timeout|Plugin UI thread is stuck/,
  JSON.stringify(hung));
assert.equal(ipcEvents('engine.plugin_ui.stuck').length, 1, JSON.stringify(ipcEvents('engine.plugin_ui.stuck')));
assert.deepEqual(await data('add_instrument_plugin', { path: sine }), {});
const restarts = ipcEvents('plugin.load.engine_restart');
assert.equal(restarts.length, 1, JSON.stringify(restarts));
assert.equal(restarts[0].payload.path, sine);
// The load did not wait for the stuck engine: none of it was asked of that engine, the restart came first.
const log = ipcLog();
const afterHang = log.slice(log.findIndex((e) => e.event === 'engine.plugin_ui.stuck'));
const loadBegun = afterHang.findIndex((e) => e.event === 'engine.request.prepare' && e.command === 'plugin.load.begin'
  && e.payload.payload?.path === sine);
const restarted = afterHang.findIndex((e) => e.event === 'plugin.load.engine_restart');
assert.ok(loadBegun > restarted && restarted > 0, `the load after the hang went to the restarted engine: ${JSON.stringify(afterHang)}`);
// Only the new load is hosted: the stuck engine and its plug-ins are gone.
assert.deepEqual((await data('get_plugin_diagnostics')).plugins.map((p) => p.path), [sine]);
// The restored driver configuration plays again.
assert.equal((await data('ensure_audio_stream_started')).started, true);

await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
await app.disconnect();
assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
console.log('plugins e2e: ok');

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { TrackFxPanelStore } from '../../mixer/TrackFxPanelStore';
import { FALLBACK_ENGINE_MODE, type EngineModeInfo } from '../engineMode';
import { isEnginePlaybackActive, setEnginePlaybackActive } from './engineFlags';
import { EngineRouting } from './engineRouting';
import { EngineReplacement, parseEngineReplaced, type EngineEndedBy } from './engineReplaced';
import { tex } from '../../score/testing/alphaTex';

const bridge = new RecordedBridge().install();

/** A guitar (program 27) and a bass (33). */
const duo = () => tex('\\track "Guitar" \\instrument 27 3.3.4 5.2.4 \\track "Bass" \\instrument 33 0.4.4');

const SINE = '/vst/Sine.vst3';
const CRASHY = '/vst/Crashy.vst3';
const SAVED = { componentState: 'U0lORQ==', controllerState: '' };

let nextChannel = 100;

beforeEach(() => {
  bridge.reset();
  nextChannel = 100;
  bridge.on('add_midi_tab_track_channel', () => ({ status: 'ok', data: { channelId: nextChannel++ } }));
  bridge.ok('channel_load_instrument', { mappedArticulations: [] });
  bridge.ok('load_channel_plugin', {});
  bridge.ok('remove_channel', {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  setEnginePlaybackActive(false);
});

/** The guitar with the sine (settings kept) and the crashing effect; the bass without plug-ins. */
async function pageWithChannels(mode: Partial<EngineModeInfo> = { mode: 'auto', articulations: 'off' }) {
  const fx = new TrackFxPanelStore();
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  fx.addPlugin(0, { name: 'Sine', path: SINE });
  fx.addPlugin(0, { name: 'Crashy', path: CRASHY });
  fx.keepPluginState(fx.keyOf(0), SINE, SAVED);
  const engineMode = async () => ({ ...FALLBACK_ENGINE_MODE, ...mode });
  const routing = new EngineRouting(fx, { engineMode });
  const synced: string[] = [];
  routing.attachTrackList({
    tracks: [],
    syncEngineMuteSolo: () => synced.push('mute'),
    syncEngineTrackGains: () => synced.push('gain'),
    syncEngineTrackPans: () => synced.push('pan'),
  });
  const score = duo();
  await routing.setupEngineChannels(score);
  const toasts: string[] = [];
  const stops: number[] = [];
  const replacement = new EngineReplacement({
    routing,
    chains: fx,
    score: () => score,
    engineMode,
    stopPlayback: () => stops.push(1),
    onPluginNotReloaded: (name) => toasts.push(name),
  });
  bridge.reset();
  bridge.on('add_midi_tab_track_channel', () => ({ status: 'ok', data: { channelId: nextChannel++ } }));
  bridge.ok('channel_load_instrument', { mappedArticulations: [] });
  bridge.ok('load_channel_plugin', {});
  return { fx, routing, replacement, toasts, stops, synced };
}

const notice = (generation: number, endedBy: EngineEndedBy | null = null) => ({ generation, reason: 'exited', endedBy });

describe('a new engine in place of one that ended', () => {
  it('gets every track its channel, instrument and chain again, the plug-ins with the settings last read', async () => {
    const { fx, replacement, toasts, synced } = await pageWithChannels();
    const oldGuitar = fx.getChannelId(0);
    await replacement.receive(notice(2));
    expect(bridge.callsOf('add_midi_tab_track_channel').map((a) => a.tabTrackId)).toEqual([0, 1]);
    expect(fx.getChannelId(0)).not.toBe(oldGuitar);
    expect(bridge.callsOf('channel_load_instrument').map((a) => a.instrument)).toEqual(['gm/sonivox.sf2#27', 'gm/sonivox.sf2#33']);
    expect(bridge.callsOf('load_channel_plugin')).toEqual([
      { channelId: fx.getChannelId(0), path: SINE, ...SAVED },
      { channelId: fx.getChannelId(0), path: CRASHY },
    ]);
    expect(synced).toEqual(['mute', 'gain', 'pan']);
    expect(toasts).toEqual([]);
  });

  it('leaves out the plug-in the crash record names, switched off and marked, and says so once', async () => {
    const { fx, replacement, toasts, stops } = await pageWithChannels();
    setEnginePlaybackActive(true, 960);
    const guitar = fx.getChannelId(0) as number;
    await replacement.receive(notice(2, { path: CRASHY, plugin: 'Velmor Crashy', channelId: guitar }));
    // The same notice again (a second listener, a late copy) changes nothing.
    await replacement.receive(notice(2, { path: CRASHY, plugin: 'Velmor Crashy', channelId: guitar }));
    expect(bridge.callsOf('load_channel_plugin').map((a) => a.path)).toEqual([SINE]);
    expect(fx.getPlugins(0).map(({ name, enabled, failed }) => ({ name, enabled, failed }))).toEqual([
      { name: 'Sine', enabled: true, failed: undefined },
      { name: 'Crashy', enabled: false, failed: 'endedEngine' },
    ]);
    expect(toasts).toEqual(['Crashy']);
    expect(stops).toEqual([1]);
    expect(isEnginePlaybackActive()).toBe(false);
    // Switched on again by the user, it is an ordinary entry once more.
    fx.togglePlugin(0, CRASHY);
    expect(fx.getPlugins(0)[1]).toEqual({ name: 'Crashy', path: CRASHY, enabled: true });
  });

  it.each([
    { what: 'a channel the page does not know: matched on the chains by path', channelId: 999, marked: true },
    { what: 'a plug-in on no chain (the live input, a load that never finished): named by the record', path: '/vst/Other.vst3', marked: false },
  ])('$what', async ({ channelId, path, marked }) => {
    const { fx, replacement, toasts } = await pageWithChannels();
    await replacement.receive(notice(2, { path: path ?? CRASHY, plugin: 'Velmor Other', channelId }));
    expect(fx.getPlugins(0)[1].enabled).toBe(!marked);
    expect(toasts).toEqual([marked ? 'Crashy' : 'Velmor Other']);
  });

  it('a plug-in whose load on the new engine ended it too is switched off, so the next engine is spared it', async () => {
    const { fx, replacement } = await pageWithChannels();
    bridge.on('load_channel_plugin', (args) =>
      args.path === CRASHY
        ? { status: 'error', error: { code: 'AUD_001', technical_message: `audio engine ended while loading plugin: ${CRASHY}` } }
        : { status: 'ok', data: {} },
    );
    await replacement.receive(notice(2));
    expect(fx.getPlugins(0).map((p) => [p.name, p.enabled, p.failed])).toEqual([['Sine', true, undefined], ['Crashy', false, 'endedEngine']]);
    await replacement.receive(notice(3));
    expect(bridge.callsOf('load_channel_plugin').map((a) => a.path)).toEqual([SINE, CRASHY, SINE]);
  });

  it('the class the record names: an entry of another class of the module stays, one without a class goes', async () => {
    const { fx, replacement } = await pageWithChannels();
    fx.addPlugin(0, { name: 'Crashy B', path: CRASHY, classId: 'BBBB' });
    await replacement.receive(notice(2, { path: CRASHY, channelId: fx.getChannelId(0), classId: 'AAAA' }));
    expect(fx.getPlugins(0).map((p) => [p.name, p.enabled])).toEqual([['Sine', true], ['Crashy', false], ['Crashy B', true]]);
  });

  it('a page that had no channels, the engine not being needed, sets none up', async () => {
    const fx = new TrackFxPanelStore();
    fx.attachProjectTabs({ activeTabId: 'tab-1' });
    const engineMode = async () => ({ ...FALLBACK_ENGINE_MODE, mode: 'auto' as const, articulations: 'off' as const });
    const routing = new EngineRouting(fx, { engineMode });
    const replacement = new EngineReplacement({
      routing, chains: fx, score: () => duo(), engineMode, stopPlayback: () => {}, onPluginNotReloaded: () => {},
    });
    await replacement.receive(notice(2));
    expect(bridge.commands()).toEqual([]);
  });
});

describe('the desktop notice', () => {
  it.each([
    { payload: { generation: 3, reason: 'exited', exitCode: 139, endedBy: null }, parsed: { generation: 3, reason: 'exited', endedBy: null } },
    {
      payload: { generation: 2, reason: 'timeout', endedBy: { path: CRASHY, plugin: 'Crashy', channelId: 4 } },
      parsed: { generation: 2, reason: 'timeout', endedBy: { path: CRASHY, plugin: 'Crashy', channelId: 4 } },
    },
    { payload: { generation: 2, endedBy: { path: '' } }, parsed: { generation: 2, reason: 'unknown', endedBy: null } },
    { payload: { reason: 'exited' }, parsed: null },
    { payload: 'text', parsed: null },
  ])('$payload', ({ payload, parsed }) => {
    expect(parseEngineReplaced(payload)).toEqual(parsed);
  });
});

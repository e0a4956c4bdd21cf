import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { TrackFxPanelStore } from '../../mixer/TrackFxPanelStore';
import { TrackListStore } from '../../mixer/TrackListStore';
import type { EngineModeInfo } from '../engineMode';
import { FALLBACK_ENGINE_MODE } from '../engineMode';
import { isEnginePlaybackActive, setEnginePlaybackActive } from './engineFlags';
import { EngineRouting, resolveEngineInstrument } from './engineRouting';
import { tex } from '../../score/testing/alphaTex';

const bridge = new RecordedBridge().install();

/** A guitar (program 27), a bass (33) and a drum track. */
const band = () => tex('\\track "Guitar" \\instrument 27 3.3.4 5.2.4 \\track "Bass" \\instrument 33 0.4.4 \\track "Drums" \\instrument percussion \\articulation defaults (42).4');

const mode = (over: Partial<EngineModeInfo>): (() => Promise<EngineModeInfo>) => async () => ({ ...FALLBACK_ENGINE_MODE, ...over });

interface Fixture {
  routing: EngineRouting;
  fx: TrackFxPanelStore;
  tabs: { activeTabId: string | null };
}

function fixture(engineMode: () => Promise<EngineModeInfo>): Fixture {
  const fx = new TrackFxPanelStore();
  const tabs = { activeTabId: 'tab-1' as string | null };
  fx.attachProjectTabs(tabs);
  return { routing: new EngineRouting(fx, { engineMode }), fx, tabs };
}

let nextChannel = 100;

beforeEach(() => {
  bridge.reset();
  nextChannel = 100;
  bridge.on('add_midi_tab_track_channel', () => ({ status: 'ok', data: { channelId: nextChannel++ } }));
  bridge.ok('channel_load_instrument', { mappedArticulations: [] });
  bridge.ok('remove_channel', {});
  bridge.ok('set_channel_mute', {});
  bridge.ok('set_channel_gain', {});
  bridge.ok('set_channel_pan', {});
  bridge.ok('get_plugin_category', { category: 'virtual_instrument' });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  setEnginePlaybackActive(false);
});

const loaded = () => bridge.callsOf('channel_load_instrument').map((a) => a.instrument);

describe('which tracks the engine plays and with which instrument', () => {
  it.each([
    { program: 27, percussion: false, articulations: true, path: 'guitar/Programs/velmor-green-extended.sfz' },
    { program: 27, percussion: false, articulations: false, path: 'gm/sonivox.sf2#27' },
    { program: 33, percussion: false, articulations: true, path: 'gm/sonivox.sf2#33' },
    { program: 27, percussion: true, articulations: true, path: 'gm/sonivox.sf2#drums' },
  ])('program $program, percussion $percussion, articulations $articulations: $path', ({ program, percussion, articulations, path }) => {
    expect(resolveEngineInstrument(program, percussion, articulations).path).toBe(path);
  });

  it('"auto" without plug-ins or curated parts routes nothing and removes the channels of every tab', async () => {
    const { routing, fx, tabs } = fixture(mode({ mode: 'auto', articulations: 'off' }));
    fx.setChannelId(0, 7);
    tabs.activeTabId = 'tab-2';
    fx.setChannelId(0, 8);
    expect(await routing.setupEngineChannels(band())).toEqual([]);
    expect(bridge.callsOf('add_midi_tab_track_channel')).toEqual([]);
    expect(bridge.callsOf('remove_channel').map((a) => a.channelId).sort()).toEqual([7, 8]);
    expect(fx.hasAnyChannel()).toBe(false);
  });

  it('"auto" with one enabled plug-in on one track routes every track', async () => {
    const { routing, fx } = fixture(mode({ mode: 'auto', articulations: 'off' }));
    fx.addPlugin(1, { name: 'Amp', path: '/vst/amp.vst3' });
    expect(await routing.setupEngineChannels(band())).toEqual([0, 1, 2]);
    expect(bridge.callsOf('add_midi_tab_track_channel').map((a) => a.tabTrackId)).toEqual([0, 1, 2]);
  });

  it('"off" creates nothing and leaves existing channels alone', async () => {
    const { routing, fx } = fixture(mode({ mode: 'off' }));
    fx.setChannelId(0, 7);
    expect(await routing.setupEngineChannels(band())).toEqual([]);
    expect(bridge.commands()).toEqual([]);
    expect(fx.getChannelId(0)).toBe(7);
  });

  it('a guitar with a note below MIDI 33 falls back to the General MIDI bank, a drum track always gets the drums', async () => {
    const { routing } = fixture(mode({ mode: 'force', articulations: 'on' }));
    const score = band();
    score.tracks[1].playbackInfo.program = 27;
    expect(await routing.setupEngineChannels(score)).toEqual([0, 1, 2]);
    expect(loaded()).toEqual(['guitar/Programs/velmor-green-extended.sfz', 'gm/sonivox.sf2#27', 'gm/sonivox.sf2#drums']);
    expect(console.warn).toHaveBeenCalledWith(
      '[engineChannelSetup] track 1 spans MIDI 28-28, outside guitar/Programs/velmor-green-extended.sfz (33-91) - using gm/sonivox.sf2#27 instead',
    );
  });

  it('a second set-up sends nothing for unchanged instruments; a failed load of a new channel leaves the track on alphaTab', async () => {
    const { routing, fx } = fixture(mode({ mode: 'force', articulations: 'off' }));
    const score = band();
    await routing.setupEngineChannels(score);
    bridge.calls.length = 0;
    expect(await routing.setupEngineChannels(score)).toEqual([0, 1, 2]);
    expect(bridge.commands()).toEqual([]);

    const other = fixture(mode({ mode: 'force', articulations: 'off' }));
    bridge.on('channel_load_instrument', (a) =>
      a.instrument === 'gm/sonivox.sf2#33' ? { status: 'error', error: { technical_message: 'Instrument could not be loaded: gm/sonivox.sf2#33' } } : { status: 'ok', data: {} },
    );
    expect(await other.routing.setupEngineChannels(band())).toEqual([0, 2]);
    expect(other.fx.getChannelId(1)).toBeUndefined();
    expect(bridge.callsOf('remove_channel').length).toBe(1);
    expect(fx.getChannelId(1)).toBeDefined();
  });

  it('set-ups that overlap (score loaded, then Play at once) give each track one channel', async () => {
    const { routing } = fixture(mode({ mode: 'force', articulations: 'off' }));
    const score = band();
    const [a, b] = await Promise.all([routing.setupEngineChannels(score), routing.setupEngineChannels(score)]);
    expect(a).toEqual([0, 1, 2]);
    expect(b).toEqual([0, 1, 2]);
    expect(bridge.callsOf('add_midi_tab_track_channel').length).toBe(3);
  });
});

describe('plug-ins of a chain on a new channel', () => {
  it('the enabled ones load in chain order on the new channel; a failed one is reported and the rest still load', async () => {
    const failed: string[] = [];
    const fx = new TrackFxPanelStore();
    fx.attachProjectTabs({ activeTabId: 'tab-1' });
    const routing = new EngineRouting(fx, { engineMode: mode({ mode: 'auto', articulations: 'off' }), onChainPluginLoadFailed: (p) => failed.push(p.name) });
    for (const name of ['Synth', 'Broken', 'Off', 'Echo']) fx.addPlugin(1, { name, path: `/vst/${name}.vst3` });
    fx.togglePlugin(1, '/vst/Off.vst3');
    bridge.on('load_channel_plugin', (args) => {
      if (args.path === '/vst/Broken.vst3') return { status: 'error', error: { code: 'VST_500', technical_message: 'load failed' } };
      return { status: 'ok', data: {} };
    });
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await routing.setupEngineChannels(band());
    const channel = fx.getChannelId(1);
    expect(bridge.callsOf('load_channel_plugin')).toEqual(['Synth', 'Broken', 'Echo'].map((n) => ({ channelId: channel, path: `/vst/${n}.vst3` })));
    expect(failed).toEqual(['Broken']);
    // The score is loaded again: its channels go, and the next set-up loads the chain anew.
    await routing.removeAllEngineChannels();
    await routing.setupEngineChannels(band());
    expect(bridge.callsOf('load_channel_plugin').length).toBe(6);
    expect(bridge.callsOf('load_channel_plugin')[5].channelId).toBe(fx.getChannelId(1));
  });
});

describe('after an engine restart', () => {
  it('a channel the engine calls unknown drops every id and cache, and the next set-up creates the channels again', async () => {
    const { routing, fx } = fixture(mode({ mode: 'force', articulations: 'off' }));
    const score = band();
    await routing.setupEngineChannels(score);
    setEnginePlaybackActive(true, 960);
    bridge.on('set_channel_mute', () => ({ status: 'error', error: { code: 'NOT_FOUND', technical_message: 'Channel id is unknown' } }));
    expect(await routing.setEngineChannelMute(fx.getChannelId(0) as number, true)).toBe(false);
    expect(fx.hasAnyChannel()).toBe(false);
    expect(isEnginePlaybackActive()).toBe(false);

    bridge.calls.length = 0;
    expect(await routing.setupEngineChannels(score)).toEqual([0, 1, 2]);
    expect(bridge.callsOf('add_midi_tab_track_channel').length).toBe(3);
    expect(loaded().length).toBe(3);
  });

  it('an instrument load refused for an unknown channel during set-up re-creates every channel', async () => {
    const { routing, fx } = fixture(mode({ mode: 'force', articulations: 'off' }));
    const score = band();
    fx.setChannelId(0, 7);
    fx.setChannelId(1, 8);
    fx.setChannelId(2, 9);
    bridge.on('channel_load_instrument', (a) =>
      Number(a.channelId) < 100 ? { status: 'error', error: { code: 'NOT_FOUND', technical_message: 'Channel id is unknown' } } : { status: 'ok', data: {} },
    );
    expect(await routing.setupEngineChannels(score)).toEqual([0, 1, 2]);
    expect([0, 1, 2].map((i) => fx.getChannelId(i))).toEqual([100, 101, 102]);
  });
});

describe('mute and solo in the engine', () => {
  async function routedList() {
    const { routing, fx } = fixture(mode({ mode: 'force', articulations: 'off' }));
    const list = new TrackListStore({ trackFx: fx });
    list.setTrackEngine(routing);
    routing.attachTrackList(list);
    list.setTracks([0, 1, 2].map((index) => ({ index, name: `T${index}`, isPercussion: false, midiProgram: 0, isMute: false, isSolo: false, volume: 16, balance: 8 })));
    await routing.setupEngineChannels(band());
    bridge.calls.length = 0;
    return { routing, list, fx };
  }
  const mutes = () => bridge.callsOf('set_channel_mute').map((a) => [a.channelId, a.muted]);

  it('toggling mute twice quickly sends both; the same effective mute again sends nothing', async () => {
    const { list } = await routedList();
    list.toggleMute(0);
    list.toggleMute(0);
    await vi.waitFor(() => expect(mutes().filter(([id]) => id === 100)).toEqual([[100, true], [100, false]]));
    bridge.calls.length = 0;
    list.syncEngineMuteSolo();
    await Promise.resolve();
    expect(mutes().filter(([id]) => id === 100)).toEqual([]);
  });

  it('soloing one track mutes every other routed track', async () => {
    const { list } = await routedList();
    list.toggleSolo(1);
    await vi.waitFor(() => expect(mutes()).toEqual([[100, true], [101, false], [102, true]]));
  });

  it.each([
    { value: 'gain', command: 'set_channel_gain', send: (r: EngineRouting, v: number) => r.setChannelGain(100, v) },
    { value: 'pan', command: 'set_channel_pan', send: (r: EngineRouting, v: number) => r.setChannelPan(100, v) },
  ])('a $value the engine has is not sent again, one it refused is', async ({ value, command, send }) => {
    const { routing } = await routedList();
    const sent = () => bridge.callsOf(command).map((a) => a[value]);
    await send(routing, 0.5);
    await send(routing, 0.5);
    expect(sent()).toEqual([0.5]);
    bridge.fail(command, 'Channel command queue is full', 'BUSY');
    expect(await send(routing, 0.25)).toBe(false);
    bridge.ok(command, {});
    await send(routing, 0.25);
    expect(sent()).toEqual([0.5, 0.25, 0.25]);
  });

  it('a refused mute is sent again at the next synchronisation', async () => {
    const { list } = await routedList();
    bridge.fail('set_channel_mute', 'Channel command queue is full', 'BUSY');
    list.toggleMute(2);
    await vi.waitFor(() => expect(mutes()).toContainEqual([102, true]));
    bridge.ok('set_channel_mute', {});
    bridge.calls.length = 0;
    list.syncEngineMuteSolo();
    await vi.waitFor(() => expect(mutes()).toContainEqual([102, true]));
  });
});

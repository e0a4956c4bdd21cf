import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { TrackFxPanelStore, type TrackFxSnapshot } from '../TrackFxPanelStore';
import { EngineRouting } from '../../player/engine/engineRouting';
import { FALLBACK_ENGINE_MODE } from '../../player/engineMode';
import { setEnginePlaybackActive } from '../../player/engine/engineFlags';
import { tex } from '../../score/testing/alphaTex';
import { keepChainPluginStates } from './chainPluginStates';
import { chainCommands } from './chainRestore';

const bridge = new RecordedBridge().install();

/** A guitar and a bass; the bass carries the chain. */
const duo = () => tex('\\track "Guitar" \\instrument 27 3.3.4 5.2.4 \\track "Bass" \\instrument 33 0.4.4');

const AGAIN = '/vst/again.vst3';
const STATES = '/vst/d_states.vst3';

interface Fixture {
  fx: TrackFxPanelStore;
  routing: EngineRouting;
  tabs: { activeTabId: string | null };
  saved: Map<string, TrackFxSnapshot>;
}

/** The chain store and the routing wired as the root store wires them. */
function fixture(): Fixture {
  const fx = new TrackFxPanelStore();
  const tabs = { activeTabId: 'tab-1' as string | null };
  const saved = new Map<string, TrackFxSnapshot>();
  fx.attachProjectTabs(tabs);
  fx.attachSavedTabSnapshots((id) => saved.get(id));
  const routing = new EngineRouting(fx, {
    engineMode: async () => ({ ...FALLBACK_ENGINE_MODE, mode: 'auto', articulations: 'off' }),
    beforeChannelsRemoved: () => keepChainPluginStates(fx),
  });
  return { fx, routing, tabs, saved };
}

/** The engine's current settings of each hosted plug-in, by path (and "#class" for a named class). */
let engineStates: Record<string, { componentState: string; controllerState: string } | 'lost'>;

beforeEach(() => {
  bridge.reset();
  let next = 100;
  bridge.on('add_midi_tab_track_channel', () => ({ status: 'ok', data: { channelId: next++ } }));
  bridge.ok('channel_load_instrument', { mappedArticulations: [] });
  bridge.ok('remove_channel', {});
  bridge.ok('load_channel_plugin', {});
  engineStates = {};
  bridge.on('get_channel_plugin_state', (args) => {
    const state = engineStates[args.classId ? `${String(args.path)}#${String(args.classId)}` : String(args.path)];
    if (!state || state === 'lost') return { status: 'error', error: { code: 'VST_404', technical_message: 'plugin is not loaded' } };
    return { status: 'ok', data: state };
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  setEnginePlaybackActive(false);
});

const loads = () => bridge.callsOf('load_channel_plugin');

describe("a chain plug-in's settings go with the score's chain", () => {
  it('read before the channels go, they come back with the next load when the score is opened again', async () => {
    const { fx, routing } = fixture();
    fx.addPlugin(1, { name: 'AGain', path: AGAIN });
    fx.addPlugin(1, { name: 'States', path: STATES });
    await routing.setupEngineChannels(duo());
    const first = fx.getChannelId(1);
    expect(loads()).toEqual([
      { channelId: first, path: AGAIN },
      { channelId: first, path: STATES },
    ]);

    // The user turned the gain down and switched a state on in the editors.
    engineStates[AGAIN] = { componentState: 'AACAPgAAAAAAAAAA', controllerState: '' };
    engineStates[STATES] = { componentState: 'X19kcGZfc3RhdGVfXw==', controllerState: 'Yw==' };
    await routing.removeAllEngineChannels();
    expect(fx.getPlugins(1).map((p) => p.state)).toEqual([engineStates[AGAIN], engineStates[STATES]]);

    await routing.setupEngineChannels(duo());
    const second = fx.getChannelId(1);
    expect(second).not.toBe(first);
    expect(loads().slice(2)).toEqual([
      { channelId: second, path: AGAIN, componentState: 'AACAPgAAAAAAAAAA', controllerState: '' },
      { channelId: second, path: STATES, componentState: 'X19kcGZfc3RhdGVfXw==', controllerState: 'Yw==' },
    ]);
  });

  it('two classes of one module on a chain: each loads as its class and keeps its own settings', async () => {
    const { fx, routing } = fixture();
    const plain = '84E8DE5F92554F5396FAE4133C935A18';
    const side = '41347FD6FED64094AFBB12B7DBA1D441';
    fx.addPlugin(1, { name: 'AGain VST3', path: AGAIN, classId: plain });
    fx.addPlugin(1, { name: 'AGain SideChain VST3', path: AGAIN, classId: side });
    await routing.setupEngineChannels(duo());
    const first = fx.getChannelId(1);
    expect(loads()).toEqual([
      { channelId: first, path: AGAIN, classId: plain },
      { channelId: first, path: AGAIN, classId: side },
    ]);
    engineStates[`${AGAIN}#${plain}`] = { componentState: 'cGxhaW4=', controllerState: '' };
    engineStates[`${AGAIN}#${side}`] = { componentState: 'c2lkZQ==', controllerState: 'Yw==' };
    await routing.removeAllEngineChannels();
    await routing.setupEngineChannels(duo());
    const second = fx.getChannelId(1);
    expect(loads().slice(2)).toEqual([
      { channelId: second, path: AGAIN, classId: plain, componentState: 'cGxhaW4=', controllerState: '' },
      { channelId: second, path: AGAIN, classId: side, componentState: 'c2lkZQ==', controllerState: 'Yw==' },
    ]);
  });

  it.each([
    { what: 'the engine lost the plug-in', engine: 'lost' as const },
    { what: 'the engine gave no bytes', engine: { componentState: '', controllerState: '' } },
  ])('an entry keeps its earlier settings when $what', async ({ engine }) => {
    const { fx, routing } = fixture();
    fx.addPlugin(1, { name: 'AGain', path: AGAIN });
    await routing.setupEngineChannels(duo());
    engineStates[AGAIN] = { componentState: 'AQID', controllerState: '' };
    await routing.removeAllEngineChannels();
    await routing.setupEngineChannels(duo());
    engineStates[AGAIN] = engine;
    await routing.removeAllEngineChannels();
    expect(fx.getPlugins(1)[0].state).toEqual({ componentState: 'AQID', controllerState: '' });
  });

  it("a tab left before its channels go keeps its plug-ins' settings in its saved chains", async () => {
    const { fx, routing, tabs, saved } = fixture();
    fx.addPlugin(1, { name: 'AGain', path: AGAIN });
    await routing.setupEngineChannels(duo());
    engineStates[AGAIN] = { componentState: 'AQID', controllerState: '' };
    // As the root store does: the leaving tab's chains are saved, the new tab shows its own.
    saved.set('tab-1', fx.getSnapshot());
    tabs.activeTabId = 'tab-2';
    fx.applySnapshot({ activeTrackIndex: null, trackPluginsByTrackIndex: {} });
    // The new tab's score finishes loading: every channel goes.
    await routing.removeAllEngineChannels();
    tabs.activeTabId = 'tab-1';
    fx.applySnapshot(saved.get('tab-1')!);
    expect(fx.getPlugins(1)[0].state).toEqual({ componentState: 'AQID', controllerState: '' });
  });

  it('an undo that brings an entry back loads it with its settings, and a snapshot copy keeps them apart', () => {
    const { fx } = fixture();
    fx.addPlugin(1, { name: 'AGain', path: AGAIN });
    fx.keepPluginState('tab-1:1', AGAIN, { componentState: 'AQID', controllerState: 'BA==' });
    const snapshot = fx.getSnapshot();
    fx.keepPluginState('tab-1:1', AGAIN, { componentState: 'BQYH', controllerState: '' });
    expect(snapshot.trackPluginsByTrackIndex['tab-1:1'][0].state).toEqual({ componentState: 'AQID', controllerState: 'BA==' });
    expect(chainCommands(7, [], snapshot.trackPluginsByTrackIndex['tab-1:1'])).toEqual([
      { command: 'load_channel_plugin', args: { channelId: 7, path: AGAIN, componentState: 'AQID', controllerState: 'BA==' } },
    ]);
  });
});

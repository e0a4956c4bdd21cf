// A track list over a real score with the plug-in chain store, a recording engine and the
// window's undo history, as the root store wires it.
import { recorderOver } from '../../app/undo/testing/partialRoot';
import { TrackFxPanelStore } from '../TrackFxPanelStore';
import { TrackListStore } from '../TrackListStore';
import type { TrackEngine } from '../trackEngine';
import { scriptedTrackListApi } from './scriptedTrackListApi';
import { loadTestScore } from './testScores';

export interface EngineCall {
  call: 'gain' | 'pan' | 'muted';
  channelId: number;
  value: number | boolean;
}

export function recordingEngine(panResult = true) {
  const calls: EngineCall[] = [];
  const engine: TrackEngine = {
    setChannelGain: async (channelId, value) => (calls.push({ call: 'gain', channelId, value }), true),
    setChannelPan: async (channelId, value) => (calls.push({ call: 'pan', channelId, value }), panResult),
    setChannelMuted: async (channelId, value) => (calls.push({ call: 'muted', channelId, value }), true),
  };
  return { engine, calls };
}

/** serenade.gp5: four tracks; engine channels 20.. for the indexes given. */
export function trackListSetup(routed: number[] = [], score = loadTestScore('guitarpro5/serenade.gp5'), { engine, calls } = recordingEngine()) {
  const fx = new TrackFxPanelStore();
  const { recorder, undoRedo } = recorderOver(() => ({ trackList: store, trackFxPanel: fx }));
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  routed.forEach((i) => fx.setChannelId(i, 20 + i));
  const store: TrackListStore = new TrackListStore({ undoRecorder: recorder, trackFx: fx, engine });
  const api = scriptedTrackListApi(score);
  store.attachApi(api);
  store.syncFromApi(api);
  api.synthCalls.length = 0;
  return { store, api, fx, undoRedo, calls };
}

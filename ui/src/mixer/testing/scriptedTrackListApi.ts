// Test support: alphaTab's API as the track list uses it, over a real score model. It records the
// synthesizer calls and loads scores the way alphaTab does, rendering the tracks asked for.
import { Settings, type model } from '@coderline/alphatab';
import type { TrackListApi } from '../trackListApi';

type Track = model.Track;

export interface SynthCall {
  call: 'mute' | 'solo' | 'volume' | 'balance' | 'render';
  tracks: number[];
  value?: boolean | number;
}

export interface ScriptedTrackListApi extends TrackListApi {
  score: model.Score | null;
  tracks: Track[];
  playerState: number;
  synthCalls: SynthCall[];
  loads: Array<{ score: model.Score; trackIndexes: number[] }>;
  played: number;
  paused: number;
  stopped: number;
  midiLoads: number;
}

export function scriptedTrackListApi(score: model.Score, renderedIndexes: number[] = [0]): ScriptedTrackListApi {
  const indexesOf = (tracks: Track[]) => tracks.map((t) => t.index);
  const api: ScriptedTrackListApi = {
    score,
    tracks: score.tracks.filter((t) => renderedIndexes.includes(t.index)),
    settings: new Settings(),
    playerState: 0,
    tickPosition: 0,
    synthCalls: [],
    loads: [],
    played: 0,
    paused: 0,
    stopped: 0,
    midiLoads: 0,
    renderTracks(tracks) {
      api.synthCalls.push({ call: 'render', tracks: indexesOf(tracks) });
      api.tracks = tracks;
    },
    changeTrackMute(tracks, mute) {
      api.synthCalls.push({ call: 'mute', tracks: indexesOf(tracks), value: mute });
    },
    changeTrackSolo(tracks, solo) {
      api.synthCalls.push({ call: 'solo', tracks: indexesOf(tracks), value: solo });
    },
    changeTrackVolume(tracks, volume) {
      api.synthCalls.push({ call: 'volume', tracks: indexesOf(tracks), value: volume });
    },
    changeTrackBalance(tracks, balance) {
      api.synthCalls.push({ call: 'balance', tracks: indexesOf(tracks), value: balance });
    },
    load(next, trackIndexes = [0]) {
      api.loads.push({ score: next, trackIndexes });
      api.score = next;
      api.tracks = next.tracks.filter((t) => trackIndexes.includes(t.index));
      return true;
    },
    play() {
      api.played += 1;
      api.playerState = 1;
    },
    pause() {
      api.paused += 1;
      api.playerState = 0;
    },
    stop() {
      api.stopped += 1;
      api.playerState = 0;
    },
    updateSyncPoints() {},
    loadMidiForScore() {
      api.midiLoads += 1;
    },
  };
  return api;
}

/** Lets the re-sync microtasks of a rebuilt score run. */
export const flushMicrotasks = async (): Promise<void> => {
  for (let i = 0; i < 3; i += 1) await Promise.resolve();
};

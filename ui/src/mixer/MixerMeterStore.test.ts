import { describe, expect, it } from 'vitest';
import { midi } from '@coderline/alphatab';
import { MixerMeterStore, type FrameScheduler, type MeterApi, type PlayedMidiEvent } from './MixerMeterStore';
import { loadTestScore } from './testing/testScores';

const ON = midi.MidiEventType.NoteOn;
const OFF = midi.MidiEventType.NoteOff;

class ManualFrames implements FrameScheduler {
  pending = new Map<number, () => void>();
  private next = 1;
  request(callback: () => void): number {
    const id = this.next++;
    this.pending.set(id, callback);
    return id;
  }
  cancel(id: number): void {
    this.pending.delete(id);
  }
  run(count: number): void {
    for (let i = 0; i < count; i += 1) {
      const callbacks = [...this.pending.values()];
      this.pending.clear();
      callbacks.forEach((c) => c());
    }
  }
}

function scriptedApi(score = loadTestScore('guitarpro5/serenade.gp5')) {
  const handlers: Array<(args: { events: PlayedMidiEvent[] }) => void> = [];
  const api: MeterApi & { play(events: PlayedMidiEvent[]): void } = {
    player: {},
    playerState: 0,
    score,
    midiEventsPlayedFilter: [midi.MidiEventType.AlphaTabMetronome],
    midiEventsPlayed: {
      on(handler) {
        handlers.push(handler);
        return () => handlers.splice(handlers.indexOf(handler), 1);
      },
    },
    play(events) {
      handlers.forEach((h) => h({ events }));
    },
  };
  return { api, handlers, score };
}

const note = (type: number, channel: number, noteKey: number, noteVelocity: number, track = 0): PlayedMidiEvent => ({ type, track, channel, noteKey, noteVelocity });

function attached() {
  const frames = new ManualFrames();
  const store = new MixerMeterStore(frames);
  const fake = scriptedApi();
  store.attachApi(fake.api);
  return { store, frames, ...fake };
}

describe('synthesizer feed', () => {
  it('binds to the played notes, adding them to the filter, and restores the filter on detach', () => {
    const { store, api, handlers, frames } = attached();
    expect(api.midiEventsPlayedFilter).toEqual([midi.MidiEventType.AlphaTabMetronome, ON, OFF]);
    expect(handlers).toHaveLength(1);
    store.tryBindMidi();
    expect(handlers).toHaveLength(1);
    store.detachApi();
    expect(api.midiEventsPlayedFilter).toEqual([midi.MidiEventType.AlphaTabMetronome]);
    expect([handlers.length, frames.pending.size]).toEqual([0, 0]);
  });

  it('meters the loudest sounding note of a track, through the track that owns the channel', () => {
    const { store, api, score, frames } = attached();
    const bass = score.tracks[2].playbackInfo;
    api.play([note(ON, bass.primaryChannel, 40, 64, 0), note(ON, bass.secondaryChannel, 43, 127, 0)]);
    frames.run(1);
    expect(store.trackDisplayLevel.get(2)).toBeCloseTo(1, 6);
    api.play([note(OFF, bass.secondaryChannel, 43, 0, 0)]);
    expect(store.rawLevelByTrack.get(2)).toBeCloseTo(64 / 127, 9);
    expect(store.pulseLevelByTrack.get(2)).toBeGreaterThan(64 / 127);
    api.play([note(ON, bass.primaryChannel, 40, 0, 0)]);
    expect(store.rawLevelByTrack.has(2)).toBe(false);
  });

  it('meters a channel no track owns on the event\'s own track', () => {
    const { store, api } = attached();
    api.play([note(ON, 15, 60, 100, 3)]);
    expect(store.rawLevelByTrack.get(3)).toBeCloseTo(100 / 127, 9);
  });
});

describe('display step', () => {
  it.each([
    { playing: true, frames: 59 },
    { playing: false, frames: 100 },
  ])('a full-scale pulse falls to nothing in about $frames frames (playing $playing)', ({ playing, frames: expected }) => {
    const frames = new ManualFrames();
    const store = new MixerMeterStore(frames);
    store.setEngineTrackLevels(new Map([[0, 1]]));
    store.setEngineTrackLevels(new Map([[0, 0]]));
    store.setPlaybackActive(playing);
    if (!playing) store.pulseLevelByTrack.set(0, 1);
    let count = 0;
    while (store.trackDisplayLevel.has(0) || count === 0) {
      frames.run(1);
      count += 1;
      if (count > 500) break;
    }
    expect(Math.abs(count - expected)).toBeLessThanOrEqual(2);
  });

  it('stopping clears sounding notes so meters fall off', () => {
    const { store, api, frames } = attached();
    api.play([note(ON, 0, 60, 127)]);
    frames.run(1);
    store.setPlaybackActive(false);
    frames.run(200);
    expect(store.trackDisplayLevel.size).toBe(0);
  });
});

describe('engine feed and mirrors', () => {
  it('caps engine levels, removes silent ones and marks playback active', () => {
    const frames = new ManualFrames();
    const store = new MixerMeterStore(frames);
    store.setEngineTrackLevels(new Map([[0, 1.7], [1, 0.25], [2, 0]]));
    expect([store.rawLevelByTrack.get(0), store.rawLevelByTrack.get(1), store.rawLevelByTrack.has(2)]).toEqual([1, 0.25, false]);
    expect(store.playbackActive).toBe(true);
    store.setEngineLiveInputLevel(3);
    expect(store.liveInputDisplayLevel).toBe(1);
    frames.run(1);
    expect(store.getDisplayLevelsSnapshot()).toEqual({ 0: 1, 1: 0.25 });
  });

  it.each<{ levels: Record<string, number>; expected: Record<number, number> }>([
    { levels: {}, expected: {} },
    { levels: { 0: 0.5, x: 0.7, 2: 0.001 }, expected: { 0: 0.5 } },
  ])('a mirror applies $levels as $expected', ({ levels, expected }) => {
    const store = new MixerMeterStore(new ManualFrames());
    store.applyDisplayLevels({ 5: 0.9 });
    store.applyDisplayLevels(levels);
    expect(store.getDisplayLevelsSnapshot()).toEqual(expected);
  });

  it('ignores a detach of another API', () => {
    const { store, api } = attached();
    store.detachApi(scriptedApi().api);
    expect(store.alphaTabApi).toBe(api);
  });
});

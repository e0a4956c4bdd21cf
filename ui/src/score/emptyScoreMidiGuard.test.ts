import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { createEmptyScore } from './scoreModel';
import { guardEmptyScoreMidiLoad } from './emptyScoreMidiGuard';
import { loadTestScore } from '../player/testing/scores';

interface Loaded {
  midi: alphaTab.midi.MidiFile[];
  api: alphaTab.AlphaTabApi;
}

// alphaTab's own MIDI load, run on an instance without a page: the view's parts it touches (the
// player it hands the song to, the event it announces it with) record what they get.
function apiOver(score: alphaTab.model.Score, settings: alphaTab.Settings, tracks: Array<alphaTab.model.Track | undefined>): Loaded {
  const midi: alphaTab.midi.MidiFile[] = [];
  const api = Object.create(alphaTab.AlphaTabApiBase.prototype) as alphaTab.AlphaTabApi;
  Object.assign(api, {
    settings,
    _score: score,
    _tracks: tracks,
    _isDestroyed: false,
    _playbackRange: null,
    midiLoad: { trigger: (file: alphaTab.midi.MidiFile) => midi.push(file) },
    uiFacade: { triggerEvent: () => {} },
    _player: { loadMidiFile() {}, loadBackingTrack() {}, updateSyncPoints() {}, applyTranspositionPitches() {} },
  });
  return { midi, api };
}

const noteOns = (file: alphaTab.midi.MidiFile) =>
  file.tracks.flatMap((t) => t.events).filter((e) => e instanceof alphaTab.midi.NoteOnEvent).length;

describe('MIDI load of a score without rendered tracks', () => {
  const settings = new alphaTab.Settings();
  const real = loadTestScore('guitarpro5/repeat-close.gp5');
  const cases = [
    { name: 'a new score without tracks', score: createEmptyScore(settings, 'New'), tracks: [], notes: 0 },
    { name: 'a track list with a gap', score: real.score, tracks: [real.score.tracks[0], undefined], notes: noteOns(real.midi) },
    { name: 'a score with its tracks', score: real.score, tracks: [real.score.tracks[0]], notes: noteOns(real.midi) },
  ];

  it('alphaTab alone fails on the new score', () => {
    const { api } = apiOver(cases[0].score, settings, []);
    expect(() => api.loadMidiForScore()).toThrow(/reading 'score'/);
  });

  it.each(cases)('$name: loads a song and keeps the track list', ({ score, tracks, notes }) => {
    const { api, midi } = apiOver(score, settings, tracks);
    guardEmptyScoreMidiLoad(api);
    guardEmptyScoreMidiLoad(api);
    expect(() => api.loadMidiForScore()).not.toThrow();
    expect(midi).toHaveLength(1);
    expect(noteOns(midi[0])).toBe(notes);
    expect(api.tracks).toBe(tracks);
  });
});

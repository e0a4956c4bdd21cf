import { describe, expect, it } from 'vitest';
import { model } from '@coderline/alphatab';
import { recorderOver } from '../app/undo/testing/partialRoot';
import { TrackFxPanelStore } from './TrackFxPanelStore';
import { TrackListStore } from './TrackListStore';
import { PanelFlagsStore } from '../app/layout/PanelFlagsStore';
import { flushMicrotasks, scriptedTrackListApi } from './testing/scriptedTrackListApi';
import { loadTestScore } from './testing/testScores';

const STANDARD = [40, 45, 50, 55, 59, 64];
const DROP_D = [38, 45, 50, 55, 59, 64];
const SEVEN = [35, 40, 45, 50, 55, 59, 64];

function setup(file: string) {
  const fx = new TrackFxPanelStore();
  const { recorder, undoRedo } = recorderOver(() => ({ trackList: store, trackFxPanel: fx }));
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  const panelFlags = new PanelFlagsStore();
  let changes = 0;
  const store: TrackListStore = new TrackListStore({
    undoRecorder: recorder,
    trackFx: fx,
    trackFxRemapAfterMove: fx.remapAfterMove,
    onDocumentChanged: () => (changes += 1),
    editTools: panelFlags,
  });
  const api = scriptedTrackListApi(loadTestScore(file));
  store.attachApi(api);
  store.syncFromApi(api);
  return { store, api, fx, undoRedo, panelFlags, changes: () => changes };
}

interface NoteView {
  string: number;
  fret: number;
  pitch: number;
}

function notesOf(track: model.Track): NoteView[][] {
  const tunings = track.staves[0].tuning;
  return track.staves[0].bars.flatMap((bar) =>
    bar.voices.flatMap((voice) =>
      voice.beats.map((beat) =>
        beat.notes.filter((n) => n.string > 0).map((n) => ({ string: n.string, fret: n.fret, pitch: tunings[tunings.length - n.string] + n.fret })),
      ),
    ),
  );
}

const retune = (tuningNotes: number[], adaptFingering: boolean, stringTuningName = '') => ({
  name: '', trackColor: '', midiProgram: 25, isPercussion: false, tuningNotes, stringTuningName, adaptFingering,
});

describe('re-tuning a real score', () => {
  it.each(['guitarpro5/hammer.gp5', 'guitarpro5/bends.gp5', 'guitarpro5/notes.gp5'])('standard to Drop D with adaptation keeps every pitch of %s', async (file) => {
    const { store, api } = setup(file);
    const before = notesOf(api.score!.tracks[0]);
    store.updateTrackInstrumentSettings(0, retune(DROP_D, true, 'Drop D'));
    await flushMicrotasks();
    const track = api.score!.tracks[0];
    expect(track.staves[0].tuning).toEqual([...DROP_D].reverse());
    const after = notesOf(track);
    expect(after.map((beat) => beat.map((n) => n.pitch))).toEqual(before.map((beat) => beat.map((n) => n.pitch)));
    before.flat().forEach((n, i) => {
      const moved = after.flat()[i];
      if (n.string === 1 && n.fret <= 22) expect(moved).toEqual({ ...n, fret: n.fret + 2 });
    });
  });

  it('fret 3 of the low string becomes fret 5; back to standard an open low D is removed', async () => {
    const { store, api } = setup('guitarpro5/notes.gp5');
    const beat = api.score!.tracks[0].staves[0].bars[0].voices[0].beats[0];
    const lowNote = (fret: number) => {
      const n = new model.Note();
      n.string = 1;
      n.fret = fret;
      return n;
    };
    beat.notes.slice().forEach((n) => beat.removeNote(n));
    beat.addNote(lowNote(3));
    store.updateTrackInstrumentSettings(0, retune(DROP_D, true));
    await flushMicrotasks();
    const first = () => api.score!.tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(first().notes.map((n) => [n.string, n.fret])).toEqual([[1, 5]]);
    first().notes[0].fret = 0;
    store.updateTrackInstrumentSettings(0, retune(STANDARD, true));
    await flushMicrotasks();
    expect(first().notes).toEqual([]);
  });

  it('without adaptation the frets stay and the tuning is not a standard one of alphaTab\'s', async () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    const before = notesOf(api.score!.tracks[0]).map((b) => b.map((n) => [n.string, n.fret]));
    store.updateTrackInstrumentSettings(0, retune([40, 45, 50, 55, 59, 63], false));
    await flushMicrotasks();
    expect(notesOf(api.score!.tracks[0]).map((b) => b.map((n) => [n.string, n.fret]))).toEqual(before);
    expect(api.score!.tracks[0].staves[0].stringTuning.isStandard).toBe(false);
    expect(api.score!.tracks[0].staves[0].stringTuning.name).toBe('Custom');
  });

  it('a 7-string tuning moves every note up one string', async () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    const before = notesOf(api.score!.tracks[0]);
    store.updateTrackInstrumentSettings(0, retune(SEVEN, true));
    await flushMicrotasks();
    expect(notesOf(api.score!.tracks[0]).map((b) => b.map((n) => [n.string, n.fret]))).toEqual(before.map((b) => b.map((n) => [n.string + 1, n.fret])));
  });

  it('going down to 4 strings removes the notes of the two lowest strings', async () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    const before = notesOf(api.score!.tracks[0]);
    store.updateTrackInstrumentSettings(0, retune([28, 33, 38, 43], false));
    await flushMicrotasks();
    const kept = before.map((b) => b.filter((n) => n.string > 2).map((n) => [n.string - 2, n.fret]));
    expect(notesOf(api.score!.tracks[0]).map((b) => b.map((n) => [n.string, n.fret]))).toEqual(kept);
  });

  it('pauses a playing score, keeps its tick and plays again once rebuilt', async () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    api.playerState = 1;
    api.tickPosition = 1920;
    store.updateTrackInstrumentSettings(0, { ...retune(DROP_D, true), name: ' Drop ', trackColor: '#365314', midiProgram: 30 });
    await flushMicrotasks();
    expect([api.paused, api.played, api.tickPosition]).toEqual([1, 1, 1920]);
    expect(store.tracks[0]).toMatchObject({ name: 'Drop', midiProgram: 30, trackColor: '#365314' });
  });
});

describe('track order', () => {
  it('moving track 0 to 2 renumbers the tracks, moves its chain and is undone with it', async () => {
    const { store, api, fx, undoRedo } = setup('guitarpro5/serenade.gp5');
    fx.addPlugin(0, { name: 'Amp', path: '/vst/amp.vst3' });
    store.moveTrack(0, 2);
    await flushMicrotasks();
    expect(api.score!.tracks.map((t) => [t.index, t.name])).toEqual([[0, 'Rhythm'], [1, 'Bass'], [2, 'Lead'], [3, 'Keyboard']]);
    expect(store.tracks.map((t) => t.name)).toEqual(['Rhythm', 'Bass', 'Lead', 'Keyboard']);
    expect([...store.selectedTrackIndexes]).toEqual([2]);
    expect(fx.getPlugins(2).map((p) => p.name)).toEqual(['Amp']);
    expect(undoRedo.undoStack.at(-1)?.meta.kind).toBe('score');
    undoRedo.undo();
    await flushMicrotasks();
    expect(store.tracks.map((t) => t.name)).toEqual(['Lead', 'Rhythm', 'Bass', 'Keyboard']);
    expect(fx.getPlugins(0).map((p) => p.name)).toEqual(['Amp']);
  });

  it.each([
    { from: 1, to: 1 },
    { from: -1, to: 0 },
    { from: 0, to: 4 },
  ])('a move from $from to $to changes nothing', ({ from, to }) => {
    const { store, api, undoRedo } = setup('guitarpro5/serenade.gp5');
    store.moveTrack(from, to);
    expect([api.loads.length, undoRedo.undoStack.length]).toEqual([0, 0]);
  });

  it('a duplicate sits right behind its source with fresh ids and no plug-ins', async () => {
    const { store, api, fx } = setup('guitarpro5/serenade.gp5');
    fx.addPlugin(1, { name: 'Amp', path: '/vst/amp.vst3' });
    fx.addPlugin(2, { name: 'Sub', path: '/vst/sub.vst3' });
    store.duplicateTrack(1);
    await flushMicrotasks();
    const tracks = api.score!.tracks;
    expect(tracks.map((t) => t.name)).toEqual(['Lead', 'Rhythm', 'Rhythm', 'Bass', 'Keyboard']);
    const noteIds = (t: model.Track) => t.staves[0].bars.flatMap((b) => b.voices.flatMap((v) => v.beats.flatMap((be) => be.notes.map((n) => n.id))));
    const all = tracks.flatMap(noteIds);
    expect(new Set(all).size).toBe(all.length);
    expect(notesOf(tracks[2])).toEqual(notesOf(tracks[1]));
    expect([0, 1, 2, 3, 4].map((i) => fx.getPlugins(i).map((p) => p.name))).toEqual([[], ['Amp'], [], ['Sub'], []]);
    expect([...store.selectedTrackIndexes]).toEqual([2]);
  });

  it('a delete moves the later tracks and chains down and renders the track now in its place', async () => {
    const { store, api, fx } = setup('guitarpro5/serenade.gp5');
    fx.addPlugin(1, { name: 'Amp', path: '/vst/amp.vst3' });
    fx.addPlugin(3, { name: 'Keys', path: '/vst/keys.vst3' });
    store.deleteTrack(3);
    await flushMicrotasks();
    expect(api.loads.at(-1)?.trackIndexes).toEqual([2]);
    store.deleteTrack(0);
    await flushMicrotasks();
    expect(api.score!.tracks.map((t) => [t.index, t.name])).toEqual([[0, 'Rhythm'], [1, 'Bass']]);
    expect([0, 1, 2].map((i) => fx.getPlugins(i).map((p) => p.name))).toEqual([['Amp'], [], []]);
  });

  it.each([
    { title: 'Serenade to a Dream', expected: 'Serenade to a Dream' },
    { title: '   ', expected: 'Untitled' },
  ])('deleting the last track leaves an empty score titled "$expected" at tick 0', async ({ title, expected }) => {
    const { store, api, changes } = setup('guitarpro5/hammer.gp5');
    api.score!.title = title;
    api.tickPosition = 960;
    store.deleteTrack(0);
    await flushMicrotasks();
    expect([api.score!.title, api.score!.tracks.length, api.tickPosition, store.tracks.length, api.stopped]).toEqual([expected, 0, 0, 0, 1]);
    expect(api.loads.at(-1)?.trackIndexes).toEqual([]);
    expect(changes()).toBe(1);
  });
});

describe('adding, renaming and empty bars', () => {
  it('adds a bass track with a bar of two empty voices per master bar, rendered and selected', async () => {
    const { store, api, panelFlags } = setup('guitarpro5/hammer.gp5');
    panelFlags.setEditToolsActive(false, { recordUndo: false });
    store.addTrack({ name: 'Bass', trackColor: '#365314', midiProgram: 33, isPercussion: false, tuningNotes: [28, 33, 38, 43], stringTuningName: 'Standard (E A D G)' });
    await flushMicrotasks();
    const added = api.score!.tracks[1];
    expect(added.staves[0].tuning).toEqual([43, 38, 33, 28]);
    expect(added.staves[0].bars).toHaveLength(api.score!.masterBars.length);
    expect(added.staves[0].bars.every((b) => b.voices.length === 2 && b.voices.every((v) => v.beats.length === 1 && v.beats[0].isEmpty))).toBe(true);
    expect(added.playbackInfo.primaryChannel).not.toBe(api.score!.tracks[0].playbackInfo.primaryChannel);
    expect([...store.selectedTrackIndexes]).toEqual([1]);
    expect(panelFlags.isEditToolsActive).toBe(true);
    expect(store.isTrackBarEmpty(1, 1)).toBe(true);
  });

  it('a percussion track gets channel 9 and bank 128', async () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    store.addTrack({ name: 'Drums', trackColor: '#1E3A8A', midiProgram: 0, isPercussion: true, tuningNotes: [], stringTuningName: '' });
    await flushMicrotasks();
    const info = api.score!.tracks[1].playbackInfo;
    expect([info.primaryChannel, info.secondaryChannel, info.bank]).toEqual([9, 9, 128]);
    expect(store.tracks[1].isPercussion).toBe(true);
  });

  it.each([
    { name: '  Lead  ', stored: 'Lead', short: 'Lead' },
    { name: 'Rhythms', stored: 'Rhythms', short: 'Rhyth' },
    { name: '   ', stored: 'Track 1', short: 'Track 1' },
  ])('renaming to "$name" stores "$stored" and short name "$short"', ({ name, stored, short }) => {
    const { store, api, changes } = setup('guitarpro5/hammer.gp5');
    const shortBefore = api.score!.tracks[0].shortName;
    store.setTrackName(0, name);
    expect([store.tracks[0].name, api.score!.tracks[0].name]).toEqual([stored, stored]);
    expect(api.score!.tracks[0].shortName).toBe(name.trim() ? short : shortBefore);
    expect(changes()).toBe(name.trim() ? 1 : 0);
  });

  it.each([
    { bar: 1, expected: false },
    { bar: 0, expected: false },
    { bar: 99, expected: false },
  ])('bar $bar of a played track is empty: $expected', ({ bar, expected }) => {
    const { store } = setup('guitarpro5/hammer.gp5');
    expect(store.isTrackBarEmpty(0, bar)).toBe(expected);
  });

  it('a bar of rests only is empty', () => {
    const { store, api } = setup('guitarpro5/hammer.gp5');
    const bar = api.score!.tracks[0].staves[0].bars[1];
    for (const voice of bar.voices) for (const beat of voice.beats) beat.notes.slice().forEach((n) => beat.removeNote(n));
    expect(store.isTrackBarEmpty(0, 2)).toBe(true);
  });
});

// Typing into the editor store through the key map, as fast as a guitarist types, while the
// renders that each key asks for land later, out of step with the keys: every key must act on the
// model at once and in order, and a render that lands late must leave the cursor where the keys
// put it. The view's own events are played by the test: a render requested is finished (its
// render-finished and post-render steps run) only when the test lets it land.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { EditorStore, type EditorApi } from './EditorStore';
import { setMidiLoader } from '../../player/tempo/scoreReload';
import { handleScoreKeyDown, type KeyEvent, type KeyMapContext } from '../input/keyMap';
import { tex } from '../testing/alphaTex';
import { finishScore } from '../scoreModel';
import { activeEditToolIds } from '../../tools/palette/activeEditToolIds';
import { clearPendingLinks } from './pendingLinks';
import { locationOfBeat } from './clipboard';

type Beat = alphaTab.model.Beat;
type Score = alphaTab.model.Score;

const scores = resolve(__dirname, '../../../../../shared/testdata/scores');
const haveScores = existsSync(scores);
if (!haveScores) console.warn(`typing tests on files skipped: the test scores are not at ${scores}`);

function readScore(path: string): Score {
  const settings = new alphaTab.Settings();
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(resolve(scores, path))), settings);
  finishScore(score, settings);
  return score;
}

// The view's instance over a real score: renders asked for wait in a queue until the test lands them.
function viewOn(score: Score, trackIndex = 0) {
  const settings = new alphaTab.Settings();
  const queued: string[] = [];
  const api = {
    score,
    settings,
    tracks: [score.tracks[trackIndex]],
    tickPosition: 0,
    tickCache: null,
    boundsLookup: null,
    playerState: alphaTab.synth.PlayerState.Paused,
    render: () => queued.push('render'),
    renderScore(next: Score, indexes: number[]) {
      api.score = next;
      api.tracks = indexes.map((i) => next.tracks[i]);
      queued.push('renderScore');
    },
    // What an undo or redo gives the view: a score read back from its snapshot.
    load(next: Score, indexes: number[]) {
      api.renderScore(next, indexes);
    },
    updateSyncPoints: () => {},
    highlightPlaybackRange: () => {},
    clearPlaybackRangeHighlight: () => {},
  };
  setMidiLoader(() => {});
  const editor = new EditorStore();
  editor.attachApi(api as unknown as EditorApi);
  // What the score view does when alphaTab reports a render finished, then its post-render work.
  const landOne = () => {
    if (queued.shift() === undefined) return false;
    if (editor.shouldFinalizeCursorAfterRender()) editor.finalizeCursorAfterRender();
    editor.restoreCursorAfterRender();
    return true;
  };
  const landAll = () => {
    vi.advanceTimersByTime(0);
    while (landOne()) vi.advanceTimersByTime(0);
  };
  return { editor, api, queued, landOne, landAll };
}

const keyEvent = (key: string, timeStamp: number): KeyEvent => ({
  key,
  code: /^[0-9]$/.test(key) ? `Digit${key}` : key,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  repeat: false,
  target: null,
  timeStamp,
  preventDefault: () => {},
  stopImmediatePropagation: () => {},
});

function keyContext(editor: EditorStore): KeyMapContext {
  return {
    editor,
    playerBar: { canControlPlayback: true, isPlaying: false, togglePlayPause: () => {}, stepPlaybackToAdjacentBeat: () => true },
    editMode: true,
    ensureCursor: () => !!editor.cursor,
    placeOrToggleArticulation: () => {},
    toolClick: (id) => editor.applyEditTool(id),
  };
}

// A riff as entries: a fret (its digits typed together, as one types a two-digit number) or a key.
const riff = ['5', 'ArrowRight', '7', 'ArrowRight', '9', 'ArrowRight', '2', 'ArrowRight', 'ArrowUp', '12', 'ArrowRight', '9', 'ArrowRight', '10'];
// Where each fret lands: beats after the first, strings above the first.
const riffFrets = [
  { step: 0, up: 0, fret: 5 },
  { step: 1, up: 0, fret: 7 },
  { step: 2, up: 0, fret: 9 },
  { step: 3, up: 0, fret: 2 },
  { step: 4, up: 1, fret: 12 },
  { step: 5, up: 1, fret: 9 },
  { step: 6, up: 1, fret: 10 },
];
const RIFF_STEPS = 6;

type Landing = 'one render behind' | 'all after the riff' | 'one by one as asked';

/**
 * Types the riff with `gap` ms between entries (between the digits of one fret too, while that
 * is shorter than a fret's two digits may take), advancing the page's clock by the same, and lands
 * the renders as `landing` says.
 */
function typeRiff(view: ReturnType<typeof viewOn>, gap: number, landing: Landing) {
  const context = keyContext(view.editor);
  let now = 10_000;
  const send = (key: string, after: number) => {
    vi.advanceTimersByTime(after);
    now += after;
    handleScoreKeyDown(keyEvent(key, now), context);
    if (landing === 'one by one as asked') view.landAll();
    if (landing === 'one render behind' && view.queued.length > 1) view.landOne();
  };
  riff.forEach((entry, i) => {
    const keys = /^[0-9]+$/.test(entry) ? [...entry] : [entry];
    keys.forEach((key, k) => send(key, i === 0 && k === 0 ? 0 : k > 0 ? Math.min(gap, 30) : gap));
  });
  view.landAll();
  vi.advanceTimersByTime(1000);
  view.landAll();
}

// The beats the riff walks over from `start`, as the right arrow walks (full bars: no beat is added).
function beatsFrom(start: Beat, count: number): Beat[] {
  const beats = [start];
  while (beats.length <= count) beats.push(beats[beats.length - 1].nextBeat as Beat);
  return beats;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  clearPendingLinks();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setMidiLoader(null);
});

const eightBars = () => tex(`\\tuning (E4 B3 G3 D3 A2 E2) ${Array(8).fill(':4 r r r r').join(' | ')}`);

describe('a riff typed while the renders land late', () => {
  const cases: Array<{ score: string; make: () => Score; bar: number; string: number }> = [
    { score: 'eight bars of rests', make: eightBars, bar: 0, string: 3 },
  ];
  if (haveScores) cases.push({ score: 'fade-to-black.gp4, 216 bars, at bar 101', make: () => readScore('guitarpro4/fade-to-black.gp4'), bar: 100, string: 2 });

  describe.each(cases)('$score', ({ make, bar, string }) => {
    it.each([0, 50, 200].flatMap((gap) => (['one render behind', 'all after the riff', 'one by one as asked'] as Landing[]).map((landing) => ({ gap, landing }))))(
      'keys $gap ms apart, renders landing $landing: every fret on its beat, the cursor on the last',
      ({ gap, landing }) => {
        const score = make();
        const view = viewOn(score);
        const start = score.tracks[0].staves[0].bars[bar].voices[0].beats[0];
        const walked = beatsFrom(start, RIFF_STEPS);
        const before = walked.map((b) => b.notes.map((n) => `${n.string}:${n.fret}`));
        view.editor.setCursor(start, string);
        typeRiff(view, gap, landing);
        const typed = walked.map((b, i) => {
          const entry = riffFrets.find((f) => f.step === i);
          return b.getNoteOnString(string + (entry?.up ?? 0))?.fret;
        });
        expect(typed).toEqual(riffFrets.map((f) => f.fret));
        // The other strings of those beats keep their notes.
        walked.forEach((b, i) => {
          const typedString = string + (riffFrets.find((f) => f.step === i)?.up ?? 0);
          const others = b.notes.filter((n) => n.string !== typedString).map((n) => `${n.string}:${n.fret}`);
          expect(others).toEqual(before[i].filter((n) => !n.startsWith(`${typedString}:`)));
        });
        expect(view.editor.cursor?.beat).toBe(walked[RIFF_STEPS]);
        expect(view.editor.cursor?.stringIndex).toBe(string + 1);
        // The playback head stands on the cursor's beat, not on one the keys left.
        expect(view.api.tickPosition).toBe(walked[RIFF_STEPS].absolutePlaybackStart);
      },
    );
  });
});

describe('keys right after an edit that gives the view a rebuilt structure', () => {
  it('a digit typed after Insert a Bar, before its render lands, goes into the new bar', () => {
    const score = eightBars();
    const view = viewOn(score);
    const beats = (b: number) => score.tracks[0].staves[0].bars[b].voices[0].beats;
    view.editor.setCursor(beats(0)[2], 3);
    expect(view.editor.insertBarAfterCursor()).toBe(true);
    handleScoreKeyDown(keyEvent('7', 1000), keyContext(view.editor));
    view.landAll();
    expect(score.masterBars.length).toBe(9);
    expect(beats(1)[0].getNoteOnString(3)?.fret).toBe(7);
    expect(view.editor.cursor?.beat).toBe(beats(1)[0]);
  });
});

describe('a staff without tablature', () => {
  const cases = haveScores
    ? [
        { what: 'a MusicXML part without strings', path: 'musicxml-testsuite/01a-Pitches-Pitches.xml', track: 0, takes: false },
        { what: 'a tuned staff shown as notation only', path: 'audio/full-song.gp5', track: 0, takes: false },
        { what: 'a tablature staff of the same file', path: 'audio/full-song.gp5', track: 3, takes: true },
      ]
    : [];
  it.skipIf(!haveScores).each(cases)('$what: typed digits are refused unless it shows tablature ($takes)', ({ path, track, takes }) => {
    const score = readScore(path);
    const view = viewOn(score, track);
    const beat = score.tracks[track].staves[0].bars[0].voices[0].beats[0];
    const changed = vi.fn();
    view.editor.setOnDocumentChanged(changed);
    view.editor.setCursor(beat, 1);
    const notesBefore = beat.notes.map((n) => n.realValue);
    handleScoreKeyDown(keyEvent('5', 1000), keyContext(view.editor));
    vi.advanceTimersByTime(1000);
    view.landAll();
    if (takes) {
      expect(beat.getNoteOnString(1)?.fret).toBe(5);
      expect(changed).toHaveBeenCalled();
    } else {
      expect(beat.notes.map((n) => n.realValue)).toEqual(notesBefore);
      expect(changed).not.toHaveBeenCalled();
    }
  });
});

describe('a hammer-on or slide pressed before the next note exists', () => {
  const tools = [
    { tool: 'hammerPullOff', key: 'h', joined: (n: alphaTab.model.Note) => n.isHammerPullOrigin && n.hammerPullDestination },
    { tool: 'slideLegato', key: '', joined: (n: alphaTab.model.Note) => n.slideOutType === alphaTab.model.SlideOutType.Legato && n.slideTarget },
    { tool: 'slideShift', key: '', joined: (n: alphaTab.model.Note) => n.slideOutType === alphaTab.model.SlideOutType.Shift && n.slideTarget },
  ];

  function firstNoteWithTool(tool: string) {
    const score = tex('\\tuning (E4 B3 G3 D3 A2 E2) :4 5.4 r r r');
    const view = viewOn(score);
    const beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    view.editor.setCursor(beats[0], 3);
    expect(view.editor.applyEditTool(tool)).toBe(true);
    view.landAll();
    return { score, view, beats, first: beats[0].getNoteOnString(3)! };
  }

  it.each(tools)('$tool stays on the note, shows pressed, and joins the note typed next', ({ tool, joined }) => {
    const { score, view, beats, first } = firstNoteWithTool(tool);
    expect(activeEditToolIds(beats[0], 3).has(tool)).toBe(true);
    const context = keyContext(view.editor);
    handleScoreKeyDown(keyEvent('ArrowRight', 1000), context);
    handleScoreKeyDown(keyEvent('7', 1100), context);
    view.landAll();
    const second = beats[1].getNoteOnString(3);
    expect(joined(first)).toBeTruthy();
    expect(first.hammerPullDestination ?? first.slideTarget).toBe(second);
    // And the file holds it: written as Guitar Pro 7 and read back.
    const bytes = new alphaTab.exporter.Gp7Exporter().export(score, view.api.settings);
    const read = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings());
    expect(joined(read.tracks[0].staves[0].bars[0].voices[0].beats[0].getNoteOnString(3)!)).toBeTruthy();
  });

  it.each(tools)('$tool pressed again while it waits is off: the next note is not joined', ({ tool }) => {
    const { view, beats, first } = firstNoteWithTool(tool);
    view.editor.setCursor(beats[0], 3);
    expect(view.editor.applyEditTool(tool)).toBe(true);
    expect(activeEditToolIds(beats[0], 3).has(tool)).toBe(false);
    view.editor.setCursor(beats[1], 3);
    view.editor.upsertFretAtCursor(7);
    view.landAll();
    expect([first.isHammerPullOrigin, first.slideOutType]).toEqual([false, 0]);
  });

  // The links wait outside the model, so they must follow undo and redo as the score does.
  it('an undone hammer-on that waited for its next note does not come back when that note is typed', () => {
    const { view, beats } = firstNoteWithTool('hammerPullOff');
    const before = alphaTab.model.JsonConverter.scoreToJson(view.api.score);
    view.editor.restoreScoreSnapshot(before, locationOfBeat(beats[0], 3), 0);
    view.landAll();
    const again = view.api.score.tracks[0].staves[0].bars[0].voices[0].beats;
    expect(again[0].id).toBe(beats[0].id);
    expect(activeEditToolIds(again[0], 3).has('hammerPullOff')).toBe(false);
    view.editor.setCursor(again[1], 3);
    view.editor.upsertFretAtCursor(7);
    view.landAll();
    expect(again[0].getNoteOnString(3)?.isHammerPullOrigin).toBe(false);
  });
});

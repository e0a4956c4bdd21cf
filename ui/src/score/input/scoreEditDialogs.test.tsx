import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { tex } from '../testing/alphaTex';
import { EditorStore, type EditorApi } from '../editing/EditorStore';
import { setMidiLoader } from '../../player/tempo/scoreReload';
import { EditDialogRequests } from './editDialogRequests';
import { ScoreEditDialogs } from './ScoreEditDialogs';
import { routeToolClick, type EditingInputStores } from './useScoreEditingInput';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});
afterEach(() => setMidiLoader(null));

function editorOn(source: string) {
  const settings = new alphaTab.Settings();
  const score = tex(source, settings);
  const api = {
    score, settings, tracks: [score.tracks[0]], tickPosition: 0, tickCache: null, boundsLookup: null,
    playerState: alphaTab.synth.PlayerState.Paused, render: vi.fn(), renderScore: vi.fn(),
    highlightPlaybackRange: vi.fn(), clearPlaybackRangeHighlight: vi.fn(),
  };
  setMidiLoader(vi.fn());
  const editor = new EditorStore();
  editor.attachApi(api as unknown as EditorApi);
  const beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  editor.setCursor(beats[0], beats[0].notes[0]?.string ?? 1);
  const dialogs = new EditDialogRequests(() => editor);
  const stores: EditingInputStores = { editor, playerBar: undefined, percussion: undefined, trackList: { primarySelectedIsPercussion: false }, dialogs };
  return { editor, dialogs, stores, beats, score };
}

describe('tool clicks with a dialog', () => {
  it.each([
    ['barSize with a multi-beat selection', 'barSize', { multi: true }],
    ['trill on a percussion track', 'trill', { percussion: true }],
    ['bend with a multi-beat selection', 'bend', { multi: true }],
    ['trill on a string without a note', 'trill', { string: 1 }],
  ] as const)('%s opens no dialog', (_name, tool, how) => {
    const { editor, dialogs, stores, beats } = editorOn(':4 5.1 6.1 7.1 8.1');
    if ('multi' in how) editor.setBeatSelectionRange(beats[0], beats[2]);
    if ('percussion' in how) stores.trackList = { primarySelectedIsPercussion: true };
    routeToolClick(stores, tool, { beat: beats[0], stringIndex: 'string' in how ? how.string : undefined });
    expect([dialogs.barSize, dialogs.trill, dialogs.bend]).toEqual([null, null, null]);
  });

  it('the dialogs start from the bar and note they open on', () => {
    const { dialogs, stores, beats, score } = editorOn('\\ts (3 8) :8 5.1 6.1 7.1');
    score.masterBars[0].repeatCount = 4;
    const string = beats[0].notes[0].string;
    for (const tool of ['barSize', 'repeatClose', 'trill', 'bend']) routeToolClick(stores, tool, { beat: beats[0], stringIndex: string });
    expect(dialogs.barSize?.initialBarSize).toEqual({ numerator: 3, denominator: 8 });
    expect(dialogs.repeatClose?.initialRepeatCount).toBe(4);
    expect(dialogs.trill?.initialConfig).toEqual({ trillFret: 7, trillSpeed: alphaTab.model.Duration.ThirtySecond });
    // Fret 5 on the high E string sounds A4.
    expect(dialogs.bend?.context).toEqual({ noteName: 'A4', duration: 8, barNumber: 1 });
  });
});

describe('Edit menu bar requests', () => {
  const mount = (allowed: boolean, setup = editorOn(':4 5.1 6.1 7.1 8.1 | :1 r')) => {
    const props = {
      requests: setup.dialogs,
      editor: setup.editor,
      playerBar: { temp: 120, totalBars: 2, currentBar: 1 },
      activeTrackIndex: () => 0,
      ensureCursor: () => true,
      cursorBarNumber: () => 1,
      trackTechniqueApplied: () => {},
    };
    const view = render(<ScoreEditDialogs {...props} menuRequestsAllowed={allowed} />);
    return { ...setup, rerender: (ok: boolean) => view.rerender(<ScoreEditDialogs {...props} menuRequestsAllowed={ok} />) };
  };

  it('a request made while playing is dropped, not run when playback stops', () => {
    const { editor, dialogs, rerender } = mount(false);
    act(() => editor.requestBarEditMenuAction('copy'));
    expect(dialogs.editBars).toBeNull();
    rerender(true);
    expect(dialogs.editBars).toBeNull();
    expect(editor.consumePendingBarEditMenuAction()).toBeNull();
  });

  it('a request in edit mode opens the edit-bars dialog at the cursor bar', () => {
    const { editor, dialogs } = mount(true);
    act(() => editor.requestBarEditMenuAction('cut'));
    expect(dialogs.editBars).toEqual({ kind: 'cut', initialFromBar: 1, initialToBar: 1 });
    expect(screen.getByRole('dialog', { name: 'Cut Bars' })).toBeTruthy();
  });
});

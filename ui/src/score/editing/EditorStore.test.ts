import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { EditorStore, debouncedCommit, immediateCommit, type EditorApi } from './EditorStore';
import { setMidiLoader } from '../../player/tempo/scoreReload';
import { handleScoreKeyDown, type KeyEvent, type KeyMapContext } from '../input/keyMap';
import { tex } from '../testing/alphaTex';

// The instance as the editor drives it, over a real score: renders and MIDI loads are counted.
function editorOn(source: string) {
  const score = tex(source);
  const settings = new alphaTab.Settings();
  const api = {
    score,
    settings,
    tracks: [score.tracks[0]],
    tickPosition: 0,
    tickCache: null,
    boundsLookup: null,
    playerState: alphaTab.synth.PlayerState.Paused,
    render: vi.fn(),
    renderScore: vi.fn(),
    highlightPlaybackRange: vi.fn(),
    clearPlaybackRangeHighlight: vi.fn(),
  };
  const loads = vi.fn();
  setMidiLoader(loads);
  const editor = new EditorStore();
  editor.attachApi(api as unknown as EditorApi);
  const beats = (bar = 0) => score.tracks[0].staves[0].bars[bar].voices[0].beats;
  editor.setCursor(beats()[0], 6);
  return { editor, api, loads, beats, score };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setMidiLoader(null);
});

describe('typed frets', () => {
  // Each digit is entered as it comes; the times are the keys' own time stamps, in ms.
  it.each([
    [['1', '2'], [0, 50], 12],
    [['3', '0'], [0, 50], 24],
    [['0', '7'], [0, 50], 7],
    [['5'], [0], 5],
    [['1', '2'], [0, 250], 2],
    [['1', '2', '3'], [0, 20, 40], 3],
  ])('typing %j at %j enters fret %i at once', (digits, times, fret) => {
    const { editor, beats } = editorOn(':4 r r r r');
    digits.forEach((d, i) => editor.beginNumericInput(d, 1000 + times[i]));
    expect(beats()[0].notes.map((n) => n.fret)).toEqual([fret]);
  });

  it('the fret already shown adds no commit', () => {
    const { editor } = editorOn(':4 3.1 r r r');
    const changed = vi.fn();
    editor.setOnDocumentChanged(changed);
    expect(editor.upsertFretAtCursor(3)).toBe(false);
    expect(changed).not.toHaveBeenCalled();
  });
});

describe('MIDI reload after commits', () => {
  it('five debounced commits regenerate once, 300 ms after the last; an immediate one at once', () => {
    const { editor, loads } = editorOn(':4 r r r r');
    for (let i = 0; i < 5; i++) {
      editor.commitScoreChange(debouncedCommit);
      vi.advanceTimersByTime(100);
    }
    expect(loads).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(loads).toHaveBeenCalledTimes(1);
    editor.commitScoreChange(debouncedCommit);
    editor.commitScoreChange(immediateCommit);
    expect(loads).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1000);
    expect(loads).toHaveBeenCalledTimes(2);
  });

  it('an audition that never starts does not keep the reload waiting', () => {
    const { editor, loads } = editorOn(':4 r r r r');
    editor.setBeatAuditionListener(() => {});
    editor.attachAuditionRef(() => false);
    editor.upsertFretAtCursor(5);
    expect(loads).not.toHaveBeenCalled();
    vi.advanceTimersByTime(300);
    expect(loads).toHaveBeenCalledTimes(1);
    expect(editor.midiReloadPending).toBe(false);
  });

  it('an audition that ends at once leaves the reload to the commit', () => {
    const { editor, loads } = editorOn(':4 r r r r');
    editor.setBeatAuditionListener(() => editor.syncMidiAfterAudition());
    editor.attachAuditionRef(() => false);
    editor.upsertFretAtCursor(5);
    expect(loads).not.toHaveBeenCalled();
    vi.advanceTimersByTime(300);
    expect(loads).toHaveBeenCalledTimes(1);
  });

  it('a running audition holds the reload until it ends', () => {
    const { editor, loads } = editorOn(':4 r r r r');
    let auditioning = false;
    editor.setBeatAuditionListener(() => (auditioning = true));
    editor.attachAuditionRef(() => auditioning);
    editor.upsertFretAtCursor(5);
    expect(loads).not.toHaveBeenCalled();
    auditioning = false;
    editor.syncMidiAfterAudition();
    expect(loads).toHaveBeenCalledTimes(1);
  });

  it('a commit without a score does nothing', () => {
    const editor = new EditorStore();
    const changed = vi.fn();
    editor.setOnDocumentChanged(changed);
    editor.commitScoreChange();
    expect([editor.modelSyncVersion, changed.mock.calls.length]).toEqual([0, 0]);
  });
});

describe('cursor commands', () => {
  it('the right arrow on the last beat of a half bar appends a blank beat; leaving it blank removes it', () => {
    const { editor, beats } = editorOn(':4 1.1 1.1');
    editor.setCursor(beats()[1], 6);
    expect(editor.moveCursorHorizontal(1)).toBe(true);
    expect(beats().length).toBe(3);
    editor.moveCursorHorizontal(-1);
    expect(beats().length).toBe(2);
  });

  it('up on the highest string and left on the first beat refuse', () => {
    const { editor } = editorOn(':4 1.1 1.1');
    expect(editor.moveCursorHorizontal(-1)).toBe(false);
    expect(editor.moveCursorVertical(1)).toBe(false);
    expect(editor.moveCursorVertical(-1)).toBe(true);
  });

  it('Insert keeps the cursor on its beat, one place later', () => {
    const { editor, beats } = editorOn(':4 1.1 2.1');
    editor.setCursor(beats()[1], 6);
    expect(editor.insertRestBeforeCursor()).toBe(true);
    expect(beats().indexOf(editor.cursor?.beat as alphaTab.model.Beat)).toBe(2);
  });
});

describe('key map order', () => {
  const key = (code: string, key: string, extra: Partial<KeyEvent> = {}): KeyEvent => ({
    code,
    key,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    repeat: false,
    target: null,
    preventDefault: () => {},
    stopImmediatePropagation: () => {},
    ...extra,
  });

  function context(editor: EditorStore, editMode = true): KeyMapContext {
    return {
      editor,
      playerBar: { canControlPlayback: true, isPlaying: false, togglePlayPause: vi.fn(), stepPlaybackToAdjacentBeat: vi.fn(() => true) },
      editMode,
      ensureCursor: () => !!editor.cursor,
      placeOrToggleArticulation: vi.fn(),
      toolClick: vi.fn(),
    };
  }

  it.each([
    ['Space', ' ', true, 'space'],
    ['KeyR', 'r', true, 'tool key'],
    ['Digit4', '4', true, 'digit'],
    ['Digit4', '4', false, 'outside edit mode'],
    ['ArrowLeft', 'ArrowLeft', false, 'step playback'],
    ['Minus', '-', true, 'duration'],
    ['Insert', 'Insert', true, 'insert rest'],
  ])('%s in edit mode %s goes to %s', (code, value, editMode, row) => {
    const { editor } = editorOn(':4 1.1 2.1');
    expect(handleScoreKeyDown(key(code, value), context(editor, editMode))).toBe(row);
  });

  it.each([
    ['slider', 'ArrowLeft', false],
    ['slider', 'ArrowRight', true],
    ['listbox', 'ArrowDown', true],
    ['menuitem', 'ArrowUp', false],
  ])('an arrow key on a focused %s (%s, edit mode %s) is left to it', (role, value, editMode) => {
    const { editor } = editorOn(':4 1.1 2.1');
    const widget = document.createElement('span');
    widget.setAttribute('role', role);
    document.body.append(widget);
    const prevented = vi.fn();
    const c = context(editor, editMode);
    try {
      expect(handleScoreKeyDown(key(value, value, { target: widget, preventDefault: prevented }), c)).toBe('widget arrows');
    } finally {
      widget.remove();
    }
    expect(prevented).not.toHaveBeenCalled();
    expect(c.playerBar?.stepPlaybackToAdjacentBeat).not.toHaveBeenCalled();
  });

  it('on a drum staff a drum key wins over the tool on the same key', () => {
    const { editor } = editorOn('\\track "D" \\instrument percussion \\articulation defaults :4 r r');
    const c = context(editor);
    expect(handleScoreKeyDown(key('KeyR', 'r'), c)).toBe('drum key');
    expect(c.placeOrToggleArticulation).toHaveBeenCalledWith(93);
    expect(c.toolClick).not.toHaveBeenCalled();
  });
});

describe('scroll kept across renders', () => {
  // The cursor chase scrolls to the top, where the restored cursor (the first beat) is.
  function withViewport() {
    const viewport = { scrollTop: 0, scrollLeft: 0, clientWidth: 800, clientHeight: 400, scrollHeight: 4000 };
    const chase = vi.spyOn(EditorStore.prototype, 'ensureEditCursorVisible').mockImplementation(() => {
      viewport.scrollTop = 0;
      return true;
    });
    const setup = editorOn(':4 r r r r');
    setup.editor.setViewportElements(viewport as unknown as HTMLElement, null);
    chase.mockClear();
    return { ...setup, viewport, chase };
  }

  it('a tab shown again gets its own scroll position back, not the cursor chased', () => {
    const { editor, viewport, chase } = withViewport();
    editor.stageViewStateRestore({ cursorLocation: { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 }, playbackTick: 9600, viewportScroll: { top: 600, left: 0 } });
    editor.restoreCursorAfterRender();
    expect(viewport.scrollTop).toBe(600);
    expect(chase).not.toHaveBeenCalled();
  });

  it("alphaTab's own scroll to its cursor is off from the restore's staging until its render has ended", () => {
    const { editor, api } = withViewport();
    const player = api.settings.player;
    player.scrollMode = alphaTab.ScrollMode.Continuous;
    editor.stageViewStateRestore({ cursorLocation: { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 }, playbackTick: 9600, viewportScroll: { top: 600, left: 0 } });
    expect(player.scrollMode).toBe(alphaTab.ScrollMode.Off);
    editor.restoreCursorAfterRender();
    expect(player.scrollMode).toBe(alphaTab.ScrollMode.Continuous);
  });

  it("the kept position is put back over the next frames until the user's own wheel takes the view", () => {
    let frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => {
      frames[id - 1] = () => {};
    });
    const nextFrame = () => {
      const due = frames;
      frames = [];
      due.forEach((f) => f(performance.now()));
    };
    const viewport = Object.assign(new EventTarget(), { scrollTop: 0, scrollLeft: 0, clientWidth: 800, clientHeight: 400, scrollHeight: 4000 });
    const { editor } = editorOn(':4 r r r r');
    editor.setViewportElements(viewport as unknown as HTMLElement, null);
    editor.stageViewStateRestore({ cursorLocation: { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 }, playbackTick: 0, viewportScroll: { top: 600, left: 0 } });
    editor.restoreCursorAfterRender();
    expect(viewport.scrollTop).toBe(600);
    viewport.scrollTop = 0; // something else moves the view during the frames after the render
    nextFrame();
    expect(viewport.scrollTop).toBe(600);
    viewport.dispatchEvent(new Event('wheel'));
    viewport.scrollTop = 900;
    for (let i = 0; i < 130; i++) nextFrame();
    expect(viewport.scrollTop).toBe(900);
  });

  it('after an edit render the cursor is still brought into view', () => {
    const { editor, viewport, chase } = withViewport();
    viewport.scrollTop = 600;
    editor.saveViewportScroll();
    editor.restoreCursorAfterRender();
    expect(chase).toHaveBeenCalled();
    expect(viewport.scrollTop).toBe(0);
  });
});

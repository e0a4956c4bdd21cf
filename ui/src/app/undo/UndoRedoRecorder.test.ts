import { describe, expect, it, vi } from 'vitest';
import { RootStore } from '../RootStore';
import * as alphaTab from '@coderline/alphatab';
import { FakeScoreApi, exampleGp7Bytes, realScoreBytes } from '../../score/testing/fakeScoreApi';
import { rootWithScoreView } from './testing/scoreViewRoot';
import { serializeScoreJson } from '../../score/scoreModel';
import { SCORES_DIR } from '../../score/testing/scoreSummary';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { UndoRedoStore } from './UndoRedoStore';
import { UndoRedoRecorder } from './UndoRedoRecorder';

function openTab(root: RootStore, name: string): string {
  root.projectTabs.addBufferTab(exampleGp7Bytes(name), name, `/scores/${name}.gp`);
  const id = root.projectTabs.activeTabId!;
  root.captureActiveTabScoreBaselineIfPending();
  return id;
}

const kinds = (root: RootStore) => root.undoRedo.undoStack.map((e) => e.meta.kind);

describe('score tracking on the real model', () => {
  it('a wrapped edit is one entry however many document changes it reports', () => {
    const { root, api } = rootWithScoreView();
    openTab(root, 'First');
    root.undoRedoRecorder.recordScoreDocumentChange(() => {
      api.score!.title = 'Renamed';
      root.editor.reportDocumentChanged();
      api.score!.tracks[0].name = 'Lead';
      root.editor.reportDocumentChanged();
    });
    expect(kinds(root)).toEqual(['score']);
    root.undoRedoRecorder.requestUndo();
    expect(api.score!.title).toBe('First');
    root.undoRedoRecorder.requestRedo();
    expect([api.score!.title, api.score!.tracks[0].name]).toEqual(['Renamed', 'Lead']);
  });

  it.each([
    { name: 'an unchanged score', edit: () => {}, entries: 0 },
    { name: 'a changed score', edit: (api: FakeScoreApi) => void (api.score!.title = 'Edited'), entries: 1 },
  ])('an unwrapped report of $name makes $entries entries', ({ edit, entries }) => {
    const { root, api } = rootWithScoreView();
    openTab(root, 'First');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestIdleCallback', 'cancelIdleCallback'] });
    try {
      edit(api);
      root.editor.reportDocumentChanged();
      root.editor.reportDocumentChanged();
      expect(root.undoRedo.undoStack).toHaveLength(0);
      // The step is written once the page is idle.
      vi.runAllTimers();
    } finally {
      vi.useRealTimers();
    }
    expect(root.undoRedo.undoStack).toHaveLength(entries);
  });

  it('edits reported before the page is idle make one step, and undo takes it at once', () => {
    const { root, api } = rootWithScoreView();
    openTab(root, 'First');
    const trackName = api.score!.tracks[0].name;
    api.score!.title = 'Edited';
    root.editor.reportDocumentChanged();
    api.score!.tracks[0].name = 'Lead';
    root.editor.reportDocumentChanged();
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    expect([api.score!.title, api.score!.tracks[0].name, root.undoRedo.undoStack.length, root.undoRedo.redoStack.length]).toEqual(['First', trackName, 0, 1]);
  });

  it('undoing an entry of another open tab makes that tab active first', () => {
    const { root, api } = rootWithScoreView();
    const first = openTab(root, 'First');
    api.score!.title = 'First edited';
    root.editor.reportDocumentChanged();
    openTab(root, 'Second');
    root.undoRedoRecorder.requestUndo();
    expect([root.projectTabs.activeTabId, api.score!.title]).toEqual([first, 'First']);
  });

  it('an entry of a closed tab changes nothing and still moves to the redo stack', () => {
    const { root, api } = rootWithScoreView();
    const first = openTab(root, 'First');
    api.score!.title = 'First edited';
    root.editor.reportDocumentChanged();
    const second = openTab(root, 'Second');
    root.projectTabs.closeTab(first);
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    expect([root.projectTabs.activeTabId, api.score!.title, root.undoRedo.redoStack.length]).toEqual([second, 'Second', 1]);
  });

  it('during playback a score entry on top is kept, a mixer entry on top is undone', () => {
    const { root, api } = rootWithScoreView();
    openTab(root, 'First');
    api.score!.title = 'Edited';
    root.editor.reportDocumentChanged();
    root.playerBar.setPlaying(true);
    expect(root.undoRedoRecorder.requestUndo()).toBe(false);
    let undone = false;
    root.undoRedo.push('mixer', () => (undone = true), () => {});
    expect([root.undoRedoRecorder.requestUndo(), undone, kinds(root)]).toEqual([true, true, ['score']]);
    root.playerBar.setPlaying(false);
    root.editor.beatTextEditActive = true;
    expect(root.undoRedoRecorder.requestUndo()).toBe(false);
  });
});

describe('undo and redo on a long score keep the place', () => {
  // A 216-bar score in the view showing its fourth track (chords and rests in bar 115), the
  // viewport scrolled to bar 115 and the cursor on a beat there.
  function editingAtBar115() {
    const { root, api } = rootWithScoreView();
    const viewport = document.createElement('div');
    root.editor.setViewportElements(viewport, document.createElement('div'));
    root.projectTabs.addBufferTab(new Uint8Array(readFileSync(join(SCORES_DIR, 'guitarpro4', 'fade-to-black.gp4'))), 'fade', '/scores/fade-to-black.gp4');
    root.trackList.syncFromApi(api as never, { preserveSelection: false });
    root.captureActiveTabScoreBaselineIfPending();
    expect(api.score!.masterBars.length).toBeGreaterThan(200);
    root.trackList.setSelectedTrackIndexes([3]);
    api.renderTracks([api.score!.tracks[3]]);
    const beats = () => api.tracks[0].staves[0].bars[114].voices[0].beats;
    viewport.scrollTop = 9034;
    root.editor.setCursor(beats()[1], 3);
    return { root, api, viewport, beats };
  }
  // What the view does once the restored score is drawn: the cursor and selection found again.
  const drawn = (root: RootStore) => root.editor.finalizeCursorAfterRender();
  const place = (root: RootStore, api: FakeScoreApi, viewport: HTMLElement) => {
    const cursor = root.editor.cursor;
    const selection = root.editor.getBeatSelectionRange();
    const where = (beat: alphaTab.model.Beat) => [beat.voice.bar.index, beat.index];
    return {
      cursor: cursor ? [...where(cursor.beat), cursor.stringIndex] : null,
      selection: selection ? [where(selection.start), where(selection.end)] : null,
      scrollTop: viewport.scrollTop,
      head: cursor ? api.tickPosition === root.editor.resolvePlaybackTick(cursor.beat) : null,
    };
  };

  it.each([
    {
      name: 'a typed fret',
      edit: (root: RootStore) => expect(root.editor.upsertFretAtCursor(12)).toBe(true),
      before: { cursor: [114, 1, 3], selection: null },
      after: { cursor: [114, 1, 3], selection: null },
    },
    {
      name: 'a selection deleted',
      edit: (root: RootStore, beats: () => alphaTab.model.Beat[]) => {
        root.editor.setBeatSelectionRange(beats()[1], beats()[2]);
        expect(root.editor.removeAtCursor()).toBe(true);
      },
      before: { cursor: [114, 1, 3], selection: [[114, 1], [114, 2]] },
      after: { cursor: [114, 1, 3], selection: null },
    },
  ])('$name: undo and redo bring back the cursor, the selection, the scroll and the head', ({ edit, before, after }) => {
    const { root, api, viewport, beats } = editingAtBar115();
    edit(root, beats);
    const edited = serializeScoreJson(api.score!, api.settings);
    // The user scrolls away before undoing: the undo goes back to where the edit was made.
    viewport.scrollTop = 0;
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    drawn(root);
    expect(serializeScoreJson(api.score!, api.settings)).not.toBe(edited);
    expect(place(root, api, viewport)).toEqual({ ...before, scrollTop: 9034, head: true });
    viewport.scrollTop = 0;
    expect(root.undoRedoRecorder.requestRedo()).toBe(true);
    drawn(root);
    expect(serializeScoreJson(api.score!, api.settings)).toBe(edited);
    expect(place(root, api, viewport)).toEqual({ ...after, scrollTop: 9034, head: true });
  });
});

describe('a change before the loaded score\'s baseline is written out', () => {
  // The tab as the score view leaves it until the copy: loaded, its track list synced, the
  // baseline still due.
  function openWithBaselineDue(root: RootStore, api: FakeScoreApi, bytes = exampleGp7Bytes('Loaded')) {
    root.projectTabs.addBufferTab(bytes, 'loaded', '/scores/loaded.gp');
    root.trackList.syncFromApi(api as never, { preserveSelection: false });
    expect(root.projectTabs.pendingScoreBaselineTabId).toBe(root.projectTabs.activeTabId);
    return { id: root.projectTabs.activeTabId!, loaded: serializeScoreJson(api.score!, api.settings) };
  }
  const firstBeat = (api: FakeScoreApi) => api.score!.tracks[0].staves[0].bars[0].voices[0].beats[0];

  it.each([
    {
      name: 'a typed fret',
      edit: (root: RootStore, api: FakeScoreApi) => {
        root.editor.setCursor(firstBeat(api), 1);
        expect(root.editor.upsertFretAtCursor(9)).toBe(true);
      },
    },
    {
      name: 'a beat paste',
      edit: (root: RootStore, api: FakeScoreApi) => {
        root.editor.setCursor(firstBeat(api), 1);
        expect(root.editor.copySelectedBeats()).toBe(true);
        root.editor.setCursor(api.score!.tracks[0].staves[0].bars[1].voices[0].beats[0], 1);
        expect(root.editor.pasteBeatsAtCursor()).toBe(true);
      },
    },
    {
      name: "a floating window's track rename",
      edit: (root: RootStore) => root.getFloatingPanelController('trackListPanel')!.handleAction('setTrackName', { trackIndex: 0, value: 'Lead' }),
    },
    {
      name: 'a change reported from outside the editor',
      edit: (root: RootStore, api: FakeScoreApi) => {
        api.score!.title = 'Renamed';
        root.editor.reportDocumentChanged();
      },
    },
  ])('$name is one undo step back to the score as loaded, the late copy coming after it', ({ edit }) => {
    const { root, api } = rootWithScoreView();
    const { loaded } = openWithBaselineDue(root, api);
    edit(root, api);
    expect(serializeScoreJson(api.score!, api.settings)).not.toBe(loaded);
    // The score view's copy, once its first render has ended.
    root.captureActiveTabScoreBaselineIfPending();
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    expect(serializeScoreJson(api.score!, api.settings)).toBe(loaded);
    expect(root.undoRedo.undoStack).toHaveLength(0);
  });

  it('a change whose step waits when another tab opens is undone in its own tab', () => {
    const { root, api } = rootWithScoreView();
    const { id, loaded } = openWithBaselineDue(root, api);
    api.score!.title = 'Renamed';
    root.editor.reportDocumentChanged();
    openTab(root, 'Second');
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    expect([root.projectTabs.activeTabId, serializeScoreJson(api.score!, api.settings)]).toEqual([id, loaded]);
  });

  it('a recovered draft is undone back to the draft', () => {
    const { root, api } = rootWithScoreView();
    const settings = new alphaTab.Settings();
    const draft = serializeScoreJson(alphaTab.importer.ScoreLoader.loadScoreFromBytes(exampleGp7Bytes('Draft'), settings), settings);
    root.projectTabs.addRecoveryTab({ id: 'recovered', label: 'Draft', scoreJson: draft });
    expect(root.projectTabs.pendingScoreBaselineTabId).toBe('recovered');
    const loaded = serializeScoreJson(api.score!, api.settings);
    api.score!.title = 'Renamed';
    root.editor.reportDocumentChanged();
    expect(root.undoRedoRecorder.requestUndo()).toBe(true);
    expect(serializeScoreJson(api.score!, api.settings)).toBe(loaded);
  });

  it.each([
    ['guitarpro3', 'gp3'],
    ['guitarpro5', 'gp5'],
    ['guitarpro6', 'gpx'],
    ['guitarpro7', 'gp'],
    ['musicxml3', 'musicxml'],
  ])('a %s file read again is the score its load put in the view', (folder, ext) => {
    const { root, api } = rootWithScoreView();
    const { id, loaded } = openWithBaselineDue(root, api, realScoreBytes(folder, ext));
    expect(root.projectTabs.loadedScoreJson(id, api.settings)).toBe(loaded);
  });
});

describe('recording changes', () => {
  const recorder = () => {
    const undoRedo = new UndoRedoStore();
    return { undoRedo, recorder: new UndoRedoRecorder(undoRedo, () => null) };
  };

  it('an asynchronous change that rejects pushes nothing and the rejection reaches the caller', async () => {
    const { undoRedo, recorder: r } = recorder();
    let value = 1;
    const failed = r.runAsync('mixer', () => value, (v) => (value = v), async () => {
      value = 2;
      throw new Error('engine refused');
    });
    await expect(failed).rejects.toThrow('engine refused');
    await r.runAsync('mixer', () => value, (v) => (value = v), async () => void (value = 3));
    expect(undoRedo.undoStack).toHaveLength(1);
    undoRedo.undo();
    expect(value).toBe(2);
  });

  it('a change that throws pushes nothing and reaches the caller', () => {
    const { undoRedo, recorder: r } = recorder();
    expect(() => r.run('panel', () => 1, () => {}, () => {
      throw new Error('broken');
    })).toThrow('broken');
    expect(undoRedo.undoStack).toHaveLength(0);
  });

  it.each([
    { from: 100, to: 100, entries: 0 },
    { from: 100, to: 125, entries: 1 },
  ])('a zoom change from $from to $to makes $entries entries and is applied', ({ from, to, entries }) => {
    const { undoRedo, recorder: r } = recorder();
    const set: number[] = [];
    r.recordZoomChange(from, to, (v) => set.push(v));
    expect([undoRedo.undoStack.length, set]).toEqual([entries, [to]]);
  });

  it('a preference change whose setter rejects leaves no entry; one that resolves leaves one', async () => {
    const root = new RootStore({ windowKind: 'main' });
    const settings = root.userSettings;
    const failing = root.undoRedoRecorder.recordUserSettingsChange(async () => {
      throw new Error('disk full');
    });
    await expect(failing).rejects.toThrow('disk full');
    const before = settings.settings.showTooltips;
    await root.undoRedoRecorder.recordUserSettingsChange(() => {
      settings.settings.showTooltips = !before;
      return Promise.resolve();
    });
    expect(root.undoRedo.undoStack.map((e) => e.meta.kind)).toEqual(['preference']);
  });
});

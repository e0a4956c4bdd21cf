import { describe, expect, it } from 'vitest';
import { RootStore } from './RootStore';
import type { TrackItem } from '../mixer/TrackListStore';
import { exampleGp7Bytes } from '../score/testing/fakeScoreApi';

const scoreBytes = exampleGp7Bytes();
import { flushMicrotasks, scriptedTrackListApi } from '../mixer/testing/scriptedTrackListApi';
import { loadTestScore } from '../mixer/testing/testScores';
import { ScriptedPlayerApi } from '../player/testing/ScriptedPlayerApi';
import { texScore } from '../player/testing/scores';

const track = (index: number, midiProgram: number, isPercussion = false): TrackItem => ({
  index, name: `T${index}`, isPercussion, midiProgram, isMute: false, isSolo: false, volume: 12, balance: 8,
});
const guitar = (i: number) => track(i, 25);
const piano = (i: number) => track(i, 0);
const drums = (i: number) => track(i, 0, true);

function visible(root: RootStore) {
  return {
    fretboard: root.fretboard.isVisible,
    pianoRoll: root.pianoRoll.isVisible,
    percussion: root.percussion.isVisible,
    mixer: root.panelFlags.isMixer,
    library: root.panelFlags.isLibrary,
  };
}

/** Opens a tab and lays out its score with the given tracks, as the score view does. */
function openTab(root: RootStore, label: string, tracks: TrackItem[]): string {
  root.projectTabs.addBufferTab(scoreBytes, label, `/scores/${label}.gp`);
  root.trackList.setTracks(tracks);
  root.restorePendingTabViewState();
  return root.projectTabs.activeTabId!;
}

describe('instrument panel follows the selected track', () => {
  it.each([
    { name: 'guitar shows the fretboard', tracks: [guitar(0)], shown: 'fretboard' },
    { name: 'a program that is no fretted instrument shows the piano roll', tracks: [piano(0)], shown: 'pianoRoll' },
    { name: 'a bass shows the fretboard', tracks: [track(0, 33)], shown: 'fretboard' },
    { name: 'a drum track shows only the drum panel', tracks: [drums(0)], shown: 'percussion' },
  ])('$name', ({ tracks, shown }) => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', tracks);
    const v = visible(root);
    expect({ fretboard: v.fretboard, pianoRoll: v.pianoRoll, percussion: v.percussion }).toEqual({
      fretboard: shown === 'fretboard',
      pianoRoll: shown === 'pianoRoll',
      percussion: shown === 'percussion',
    });
  });

  it('a drum panel the user closed stays closed for the next drum track; a guitar then shows the fretboard', () => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [drums(0), drums(1), guitar(2)]);
    root.percussion.setVisible(false);
    root.trackList.selectTrack(1);
    expect(visible(root).percussion).toBe(false);
    root.trackList.selectTrack(2);
    expect(visible(root)).toMatchObject({ fretboard: true, pianoRoll: false, percussion: false });
  });

  it('deleting the last track hides every instrument panel, clears the cursor and resets the position', async () => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0)]);
    root.trackList.syncFromApi(scriptedTrackListApi(loadTestScore('guitarpro5/hammer.gp5')));
    root.playerBar.attachApi(new ScriptedPlayerApi(texScore('\\tempo 120 . ' + Array(8).fill(':1 c4').join(' | '))));
    root.playerBar.seekToBar(7);
    expect(root.playerBar.currentBar).toBe(7);
    root.editor.cursor = { beat: {} as never, stringIndex: 0 };
    root.trackList.deleteTrack(0);
    await flushMicrotasks();
    expect(visible(root)).toMatchObject({ fretboard: false, pianoRoll: false, percussion: false });
    expect(root.editor.cursor).toBeNull();
    expect(root.playerBar.currentBar).toBe(1);
    expect(root.projectTabs.activeTab?.isDirty).toBe(true);
  });
});

describe('mixer and instrument panels exclude each other', () => {
  it('showing the mixer hides the panels; closing it brings back those that were visible', () => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0)]);
    root.pianoRoll.setVisible(true);
    root.panelFlags.setIsMixer(false);
    expect(visible(root).mixer).toBe(false);
    root.panelFlags.setIsMixer(true);
    expect(visible(root)).toMatchObject({ mixer: true, fretboard: false, pianoRoll: false, percussion: false });
    root.panelFlags.setIsMixer(false);
    expect(visible(root)).toMatchObject({ mixer: false, fretboard: true, pianoRoll: true });
  });

  it.each(['fretboard', 'pianoRoll', 'percussion'] as const)('showing the %s hides the mixer', (panel) => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0)]);
    root.panelFlags.setIsMixer(true);
    root[panel].setVisible(true);
    expect(visible(root).mixer).toBe(false);
  });
});

describe('panels and plug-in chains per tab', () => {
  it('a new tab starts empty; returning restores the first tab as it was left', () => {
    const root = new RootStore({ windowKind: 'main' });
    const first = openTab(root, 'a', [guitar(0)]);
    root.trackFxPanel.addPlugin(0, { name: 'Amp', path: '/vst/amp.vst3', enabled: true });
    root.panelFlags.setIsLibrary(true);
    root.projectTabs.addBufferTab(new ArrayBuffer(1), 'b', '/scores/b.gp');
    expect(root.trackFxPanel.getPlugins(0)).toEqual([]);
    expect(visible(root)).toEqual({ fretboard: false, pianoRoll: false, percussion: false, mixer: false, library: false });
    // Until the new score is laid out the panels wait.
    root.trackList.setTracks([piano(0)]);
    expect(visible(root)).toMatchObject({ fretboard: false, pianoRoll: false });
    root.restorePendingTabViewState();
    expect(visible(root)).toMatchObject({ fretboard: false, pianoRoll: true });
    root.projectTabs.setActiveTab(first);
    root.trackList.setTracks([guitar(0)]);
    root.restorePendingTabViewState();
    expect(visible(root)).toMatchObject({ fretboard: true, pianoRoll: false, library: true });
    expect(root.trackFxPanel.getPlugins(0).map((p) => p.name)).toEqual(['Amp']);
  });

  it('a tab left with the mixer shown returns with the mixer and the panels it hid', () => {
    const root = new RootStore({ windowKind: 'main' });
    const first = openTab(root, 'a', [guitar(0)]);
    root.panelFlags.setIsMixer(true);
    openTab(root, 'b', [piano(0)]);
    root.projectTabs.setActiveTab(first);
    root.trackList.setTracks([guitar(0)]);
    root.restorePendingTabViewState();
    expect(visible(root)).toMatchObject({ mixer: true, fretboard: false, pianoRoll: false });
    root.panelFlags.setIsMixer(false);
    expect(visible(root)).toMatchObject({ mixer: false, fretboard: true });
  });

  it('closing a tab drops its two snapshots', () => {
    const root = new RootStore({ windowKind: 'main' });
    const first = openTab(root, 'a', [guitar(0)]);
    openTab(root, 'b', [piano(0)]);
    expect([...root.panelSnapshotByTabId.keys()]).toEqual([first]);
    expect([...root.trackFxSnapshotByTabId.keys()]).toEqual([first]);
    root.projectTabs.closeTab(first);
    expect(root.panelSnapshotByTabId.size).toBe(0);
    expect(root.trackFxSnapshotByTabId.size).toBe(0);
  });
});

describe('live input and plug-in chain panel', () => {
  it('opening the live input closes a track chain; opening a chain turns the live input off', () => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0), guitar(1)]);
    root.trackFxPanel.setActiveTrackIndex(1);
    root.instrumentInput.setInputSourceActive(true);
    expect(root.trackFxPanel.activeTrackIndex).toBeNull();
    root.trackFxPanel.setActiveTrackIndex(0);
    expect(root.instrumentInput.inputSourceActive).toBe(false);
  });

  it('a chain whose track is gone is cleared', async () => {
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0), guitar(1)]);
    root.trackList.syncFromApi(scriptedTrackListApi(loadTestScore('guitarpro5/serenade.gp5')));
    root.trackFxPanel.addPlugin(1, { name: 'Amp', path: '/vst/amp.vst3', enabled: true });
    root.trackFxPanel.setActiveTrackIndex(1);
    root.trackList.deleteTrack(1);
    await flushMicrotasks();
    expect(root.trackFxPanel.activeTrackIndex).toBeNull();
    expect(root.trackFxPanel.getPlugins(1)).toEqual([]);
  });
});

describe('resetLayout', () => {
  it.each([
    { width: 1175, collapsed: true },
    { width: 1176, collapsed: false },
  ])('at $width px the track list is collapsed: $collapsed', ({ width, collapsed }) => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    const root = new RootStore({ windowKind: 'main' });
    openTab(root, 'a', [guitar(0)]);
    root.panelFlags.setIsMixer(true);
    root.panelFlags.setIsLibrary(true);
    root.resetLayout();
    expect(root.panelFlags.isTrackListCollapsed).toBe(collapsed);
    expect(visible(root)).toEqual({ fretboard: true, pianoRoll: false, percussion: false, mixer: false, library: false });
    expect(root.dragDrop.zoneOf('bottom-fretboard-panel')).toBe('bottom');
    expect(root.dragDrop.zoneOf('bottom-mixer-panel')).toBeNull();
  });
});

describe('player bar and edit cursor', () => {
  it('a seek by bar while stopped, and a stop, take the edit cursor to the bar\'s first beat', () => {
    const root = new RootStore({ windowKind: 'main' });
    const api = new ScriptedPlayerApi(texScore('\\tempo 120 . ' + Array(4).fill(':4 c4 c4 c4 c4').join(' | ')));
    root.playerBar.attachApi(api);
    // Where the cursor is, as bar, beat and string: the model's own objects are too large to show.
    const at = () => {
      const cursor = root.editor.cursor;
      return cursor && [cursor.beat.voice.bar.index, cursor.beat.index, cursor.stringIndex];
    };
    root.editor.cursor = { beat: api.score.tracks[0].staves[0].bars[0].voices[0].beats[2], stringIndex: 3 };
    root.playerBar.seekToBar(3);
    expect(at()).toEqual([2, 0, 3]);
    root.playerBar.stop();
    expect(at()).toEqual([0, 0, 3]);
  });
});

describe('floating player panel', () => {
  it('actions a floating window sends run on the main window\'s player; the rest are ignored', () => {
    const root = new RootStore({ windowKind: 'main' });
    const controller = root.getFloatingPanelController('playerPanel')!;
    controller.handleAction('setSpeed', { value: 0.5 });
    controller.handleAction('toggleCountIn', {});
    controller.handleAction('requestState', {});
    expect([root.playerBar.speed, root.playerBar.isCountInActive]).toEqual([0.5, true]);
    const snapshot = controller.getSnapshot() as { speed: number; isCountInActive: boolean; isMixer: boolean };
    expect([snapshot.speed, snapshot.isCountInActive, snapshot.isMixer]).toEqual([0.5, true, false]);
  });
});

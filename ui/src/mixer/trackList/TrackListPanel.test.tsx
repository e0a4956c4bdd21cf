import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { RootStore } from '../../app/RootStore';
import { RootStoreContext } from '../../app/rootStoreContext';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { scriptedTrackListApi } from '../testing/scriptedTrackListApi';
import { loadTestScore } from '../testing/testScores';
import { TrackListPanel, trackMoveOfDrag } from './TrackListPanel';

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

function mount(trackCount?: number) {
  const root = new RootStore({ windowKind: 'main' });
  const score = loadTestScore('guitarpro5/serenade.gp5');
  if (trackCount !== undefined) score.tracks.splice(trackCount);
  const api = scriptedTrackListApi(score);
  root.trackList.attachApi(api);
  root.trackList.syncFromApi(api);
  root.panelFlags.setTrackListCollapsed(false, { recordUndo: false });
  render(
    <RootStoreContext.Provider value={root}>
      <TrackListPanel dropZoneId="left" />
    </RootStoreContext.Provider>,
  );
  const rows = () => [...document.querySelectorAll<HTMLElement>('[data-track-index]')];
  return { root, score, rows };
}

describe('track list panel', () => {
  it('shows a row per track with the reorder hint only when there is more than one', () => {
    const many = mount();
    expect(many.rows().map((r) => r.dataset.trackName)).toEqual(many.score.tracks.map((t) => t.name));
    expect(many.rows()[0].querySelector('[data-order-handle]')?.getAttribute('title')).toBe('Drag to reorder');
    document.body.innerHTML = '';
    const one = mount(1);
    expect(one.rows()[0].querySelector('[data-order-handle]')?.getAttribute('title')).toBeNull();
  });

  it('renaming to blanks, to the same name or with Escape changes nothing', async () => {
    const { root, rows, score } = mount();
    const original = score.tracks[0].name;
    const rename = async (text: string, key = 'Enter') => {
      fireEvent.doubleClick(within(rows()[0]).getByText(root.trackList.tracks[0].name));
      await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
      const field = rows()[0].querySelector('input') as HTMLInputElement;
      fireEvent.change(field, { target: { value: text } });
      fireEvent.keyDown(field, { key });
    };
    await rename('   ');
    await rename(original);
    await rename('Lead', 'Escape');
    expect([root.trackList.tracks[0].name, root.undoRedo.canUndo]).toEqual([original, false]);
  });

  it('a percussion track enables only the drum panel; the mute button mutes the track', () => {
    const { root, rows } = mount();
    const tool = (key: string) => document.querySelector(`[data-tool="${key}"]`) as HTMLButtonElement;
    expect([tool('fretboard').disabled, tool('pianoRoll').disabled, tool('drums').disabled]).toEqual([false, false, true]);
    const drums = root.trackList.tracks.find((t) => t.isPercussion);
    if (drums) {
      act(() => root.trackList.selectTrack(drums.index));
      expect([tool('fretboard').disabled, tool('pianoRoll').disabled, tool('drums').disabled]).toEqual([true, true, false]);
    }
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Mute' }));
    expect(root.trackList.tracks[1].isMute).toBe(true);
  });

  it('delete asks first while confirmations are on', () => {
    const { root, rows } = mount();
    fireEvent.contextMenu(rows()[1], { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'delete' }));
    expect(root.mainWindowModals.trackListModal).toEqual({ type: 'deleteConfirm', trackIndex: 1, name: root.trackList.tracks[1].name });
  });

  it('a drop where the drag started moves nothing', () => {
    const at = (index: number) => ({ current: { type: 'track', sortable: { index } } });
    const drag = (from: number, to: number) =>
      trackMoveOfDrag({ active: { data: at(from) }, over: { data: at(to) } } as unknown as Parameters<typeof trackMoveOfDrag>[0]);
    expect(drag(2, 2)).toBeNull();
    expect(drag(3, 0)).toEqual({ from: 3, to: 0 });
  });
});

import { RootStore } from '../RootStore';
import { syncDockedPanelsWithVisibility } from './tabPanelState';
import { panelPresentationStorageKey } from './panelPresentation';

const quiet = { recordUndo: false };
const ids = (root: RootStore, zone: 'bottom' | 'right') => root.dragDrop.items[zone].map((i) => i.id);

function setup(presentation?: Record<string, string>) {
  localStorage.clear();
  if (presentation) localStorage.setItem(panelPresentationStorageKey, JSON.stringify(presentation));
  const root = new RootStore({ windowKind: 'main' });
  const closed: Array<{ panelId: string; floating: boolean; label: string | undefined }> = [];
  const closer = (panelId: string) => {
    // What the real closer sees when it runs: the mark and the window label it closes by.
    closed.push({ panelId, floating: root.dragDrop.isItemFloating(panelId), label: root.dragDrop.getFloatingWindowLabel(panelId) });
    root.dragDrop.clearItemFloating(panelId);
  };
  const sync = () => syncDockedPanelsWithVisibility(root, closer);
  return { root, closed, sync };
}

describe('docked panels follow their visibility', () => {
  it('a first run holds the track list on the left, the player on top and nothing else', () => {
    const { root } = setup();
    expect(root.dragDrop.items.left.map((i) => i.id)).toEqual(['left-track-list-panel']);
    expect(root.dragDrop.items.top.map((i) => i.id)).toEqual(['top-player-panel']);
    expect([ids(root, 'right'), ids(root, 'bottom')]).toEqual([[], []]);
  });

  it.each([
    {
      name: 'the mixer goes after a docked fretboard and drum panel',
      first: (r: RootStore) => {
        r.fretboard.setVisible(true, quiet);
        r.percussion.setVisible(true, quiet);
      },
      then: (r: RootStore) => r.panelFlags.setIsMixer(true, quiet),
      bottom: ['bottom-fretboard-panel', 'bottom-drum-panel', 'bottom-mixer-panel'],
    },
    {
      name: 'the fretboard goes before a docked mixer',
      first: (r: RootStore) => r.panelFlags.setIsMixer(true, quiet),
      then: (r: RootStore) => r.fretboard.setVisible(true, quiet),
      bottom: ['bottom-fretboard-panel', 'bottom-mixer-panel'],
    },
  ])('$name', ({ first, then, bottom }) => {
    const { root, sync } = setup();
    root.isRestoringTabPanelState = true; // the cross-panel reactions stay out of the picture
    first(root);
    sync();
    then(root);
    sync();
    expect(ids(root, 'bottom')).toEqual(bottom);
  });

  it('a hidden floating panel has its window closed while its mark still names the window, then loses the mark', () => {
    const { root, closed, sync } = setup();
    root.panelFlags.setIsLibrary(true, quiet);
    sync();
    root.dragDrop.removeItem('right-library-panel');
    root.dragDrop.markItemFloating('right-library-panel');
    root.dragDrop.registerFloatingWindow('right-library-panel', 'floating-1');
    root.panelFlags.setIsLibrary(false, quiet);
    sync();
    expect(closed).toEqual([{ panelId: 'right-library-panel', floating: true, label: 'floating-1' }]);
    expect([root.dragDrop.isItemFloating('right-library-panel'), root.dragDrop.getFloatingWindowLabel('right-library-panel')]).toEqual([false, undefined]);
    // Shown again, it still prefers floating but has no window: it docks.
    root.panelFlags.setIsLibrary(true, quiet);
    sync();
    expect([ids(root, 'right'), root.dragDrop.getPanelPresentation('right-library-panel')]).toEqual([['right-library-panel'], 'docked']);
  });

  it('a visible panel whose stored presentation is floating but has no window is docked; one with a window is left floating', () => {
    const { root, sync } = setup({ 'bottom-mixer-panel': 'floating', 'right-library-panel': 'floating', 'x-panel': 'sideways' });
    expect(root.dragDrop.getPanelPresentationSnapshot()).toEqual({ 'bottom-mixer-panel': 'floating', 'right-library-panel': 'floating' });
    root.isRestoringTabPanelState = true;
    root.dragDrop.markItemFloating('right-library-panel');
    root.dragDrop.registerFloatingWindow('right-library-panel', 'floating-2');
    root.panelFlags.setIsMixer(true, quiet);
    root.panelFlags.setIsLibrary(true, quiet);
    sync();
    expect(ids(root, 'bottom')).toEqual(['bottom-mixer-panel']);
    expect(ids(root, 'right')).toEqual([]);
    expect(JSON.parse(localStorage.getItem(panelPresentationStorageKey) ?? '{}')).toEqual({
      'bottom-mixer-panel': 'docked',
      'right-library-panel': 'floating',
    });
  });

  it('the track list and the player panel float without being remembered as floating', () => {
    const { root } = setup();
    root.dragDrop.markItemFloating('top-player-panel');
    root.dragDrop.markItemFloating('left-track-list-panel');
    expect(root.dragDrop.getPanelPresentationSnapshot()).toEqual({});
    expect(localStorage.getItem(panelPresentationStorageKey)).toBeNull();
  });

  it('an unreadable stored presentation gives an empty map', () => {
    localStorage.setItem(panelPresentationStorageKey, '{not json');
    expect(new RootStore({ windowKind: 'main' }).dragDrop.getPanelPresentationSnapshot()).toEqual({});
  });
});

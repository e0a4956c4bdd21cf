import { describe, expect, it } from 'vitest';
import { MainWindowModalsStore } from './MainWindowModalsStore';

describe('MainWindowModalsStore', () => {
  it.each([
    { name: 'add track', open: (s: MainWindowModalsStore) => s.openAddTrackModal(), modal: { type: 'addTrack' } },
    {
      name: 'new track of a category',
      open: (s: MainWindowModalsStore) => s.openInstrumentSettingsForCategory('bass'),
      modal: { type: 'instrumentSettings', trackIndex: null, categoryKey: 'bass' },
    },
    {
      name: 'settings of an existing track',
      open: (s: MainWindowModalsStore) => s.openTrackInstrumentSettings(2, { categoryKey: 'guitar', name: 'Lead' }),
      modal: { type: 'instrumentSettings', trackIndex: 2, categoryKey: 'guitar', initialSettings: { categoryKey: 'guitar', name: 'Lead' } },
    },
    {
      name: 'delete confirmation',
      open: (s: MainWindowModalsStore) => s.openDeleteConfirm(0, 'Drums'),
      modal: { type: 'deleteConfirm', trackIndex: 0, name: 'Drums' },
    },
  ])('opens $name and closes again', ({ open, modal }) => {
    const store = new MainWindowModalsStore();
    open(store);
    expect(store.trackListModal).toEqual(modal);
    store.closeTrackListModals();
    expect(store.trackListModal).toEqual({ type: 'none' });
  });

  it('opens the fretboard view settings with the left-handed choice enabled unless told otherwise', () => {
    const store = new MainWindowModalsStore();
    store.openFretboardViewSettings(true);
    expect([store.fretboardViewSettingsOpen, store.fretboardViewSettingsLeftHandedDisabled]).toEqual([true, true]);
    store.closeFretboardViewSettings();
    store.openFretboardViewSettings();
    expect([store.fretboardViewSettingsOpen, store.fretboardViewSettingsLeftHandedDisabled]).toEqual([true, false]);
  });
});

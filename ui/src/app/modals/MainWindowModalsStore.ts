import { makeAutoObservable } from 'mobx';

/** What the main window's track dialogs host shows; panels of any window open the dialogs through it. */
export type TrackListModal =
  | { type: 'none' }
  | { type: 'addTrack' }
  | { type: 'instrumentSettings'; trackIndex: number | null; categoryKey: string; initialSettings?: TrackInstrumentSettingsLike }
  | { type: 'deleteConfirm'; trackIndex: number; name: string };

/** The track instrument settings as the track list builds them; only the category is read here. */
export interface TrackInstrumentSettingsLike {
  categoryKey: string;
  [field: string]: unknown;
}

export class MainWindowModalsStore {
  trackListModal: TrackListModal = { type: 'none' };
  fretboardViewSettingsOpen = false;
  fretboardViewSettingsLeftHandedDisabled = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  openAddTrackModal(): void {
    this.trackListModal = { type: 'addTrack' };
  }

  openInstrumentSettingsForCategory(categoryKey: string): void {
    this.trackListModal = { type: 'instrumentSettings', trackIndex: null, categoryKey };
  }

  openTrackInstrumentSettings(trackIndex: number, settings: TrackInstrumentSettingsLike): void {
    this.trackListModal = { type: 'instrumentSettings', trackIndex, categoryKey: settings.categoryKey, initialSettings: settings };
  }

  openDeleteConfirm(trackIndex: number, name: string): void {
    this.trackListModal = { type: 'deleteConfirm', trackIndex, name };
  }

  closeTrackListModals(): void {
    this.trackListModal = { type: 'none' };
  }

  openFretboardViewSettings(leftHandedDisabled = false): void {
    this.fretboardViewSettingsLeftHandedDisabled = leftHandedDisabled;
    this.fretboardViewSettingsOpen = true;
  }

  closeFretboardViewSettings(): void {
    this.fretboardViewSettingsOpen = false;
  }
}

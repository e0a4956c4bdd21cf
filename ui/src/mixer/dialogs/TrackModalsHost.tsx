// The main window's host of the track dialogs: which one shows is the modals store's, and a
// confirmed dialog becomes a track list operation.
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { trackColorHex } from '../instrumentCatalog';
import type { InstrumentSettings } from '../instrumentSettings';
import { AddInstrumentDialog } from './AddInstrumentDialog';
import { ConfirmDialog } from './ConfirmDialog';
import { InstrumentSettingsDialog } from './InstrumentSettingsDialog';
import { FretboardViewSettingsModalHost } from '../../tools/fretboard/FretboardViewSettings';

export const TrackModalsHost = observer(function TrackModalsHost() {
  const { t } = useTranslation('common');
  const { mainWindowModals: modals, trackList } = useRootStore();
  const modal = modals.trackListModal;
  const closeOnFalse = (open: boolean) => {
    if (!open) modals.closeTrackListModals();
  };
  const confirmSettings = (settings: InstrumentSettings) => {
    if (modal.type !== 'instrumentSettings') return;
    const common = {
      name: settings.name,
      trackColor: trackColorHex(settings.color),
      midiProgram: settings.midiProgram,
      isPercussion: settings.categoryKey === 'drums',
      tuningNotes: settings.tuningNotes,
      stringTuningName: settings.libraryTuningLabel,
    };
    if (modal.trackIndex !== null) trackList.updateTrackInstrumentSettings(modal.trackIndex, { ...common, adaptFingering: settings.adaptFingering });
    else trackList.addTrack({ ...common, instrumentType: settings.categoryKey });
    modals.closeTrackListModals();
  };
  return (
    <>
      <AddInstrumentDialog
        open={modal.type === 'addTrack'}
        onOpenChange={closeOnFalse}
        onCategorySelect={(key) => modals.openInstrumentSettingsForCategory(key)}
      />
      <InstrumentSettingsDialog
        open={modal.type === 'instrumentSettings'}
        onOpenChange={closeOnFalse}
        categoryKey={modal.type === 'instrumentSettings' ? modal.categoryKey : null}
        initialSettings={modal.type === 'instrumentSettings' ? (modal.initialSettings as InstrumentSettings | undefined) : undefined}
        onConfirm={confirmSettings}
      />
      <ConfirmDialog
        open={modal.type === 'deleteConfirm'}
        onOpenChange={closeOnFalse}
        text={t('trackContextMenu.deleteConfirm', 'Are you sure you want to delete this instrument?')}
        onConfirm={() => {
          if (modal.type === 'deleteConfirm') trackList.deleteTrack(modal.trackIndex);
        }}
      />
      <FretboardViewSettingsModalHost />
    </>
  );
});

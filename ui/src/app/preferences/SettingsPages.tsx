// The General, Playback, Plug-ins/VST and Files pages: each control shows a setting and calls its setter.
import { observer } from 'mobx-react-lite';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Checkbox } from '../../components/Checkbox/Checkbox';
import { Select } from '../../components/Select/Select';
import { Slider } from '../../components/Slider/Slider';
import { Button } from '../../components/Button/Button';
import { cx } from '../../components/classNames';
import { useRootStore } from '../rootStoreContext';
import { prodLog } from '../../native/frontendLog';
import { MAX_METRONOME_VOLUME_DB, dbToGain, formatVolumeLabel, gainToDb } from '../../mixer/volumeMapping';
import { pickDirectory } from '../../score/fileAccess';
import { pathsEqual } from '../../score/paths';
import { usePluginScanFolders } from '../../mixer/scanFolders/usePluginScanFolders';
import styles from './PreferencesDialog.module.css';

const CHECKBOX_PX = 12;
const SLIDER_MAX_DB = MAX_METRONOME_VOLUME_DB;

function Row({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange(on: boolean): void; disabled?: boolean }) {
  return <Checkbox row size={CHECKBOX_PX} label={label} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} />;
}

function Field({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div className={styles.field}>
      <span className={styles.fieldTitle}>{title}</span>
      {children}
    </div>
  );
}

const Section = ({ title }: { title: string }) => <h3 className={styles.section}>{title}</h3>;
const Divider = () => <hr className={styles.divider} />;

export const GeneralPage = observer(function GeneralPage() {
  const { t } = useTranslation('common');
  const { userSettings } = useRootStore();
  const s = userSettings.settings;
  return (
    <div className={styles.page} data-preferences-page="general">
      <Section title={t('preferences.general.startup')} />
      <Row label={t('preferences.general.openLastProject')} checked={s.openLastProjectOnLaunch} onChange={(v) => void userSettings.setOpenLastProjectOnLaunch(v)} />
      <Divider />
      <Section title={t('preferences.general.interface')} />
      <Field title={t('preferences.general.language')}>
        <Select
          options={[{ value: 'en', label: 'English' }, { value: 'ru', label: 'Русский' }]}
          value={s.language}
          onValueChange={(v) => {
            if (v === 'en' || v === 'ru') void userSettings.setLanguage(v);
          }}
        />
      </Field>
      <Divider />
      <Section title={t('preferences.general.behavior')} />
      <Row label={t('preferences.general.confirmDeleteActions')} checked={s.confirmDeleteActions} onChange={(v) => void userSettings.setConfirmDeleteActions(v)} />
      <Row label={t('preferences.general.confirmClose')} checked={s.confirmCloseUnsavedFile} onChange={(v) => void userSettings.setConfirmCloseUnsavedFile(v)} />
      <Row label={t('preferences.general.cookies')} checked={s.cookiesEnabled} onChange={(v) => void userSettings.setCookiesEnabled(v)} />
      <Row label={t('preferences.general.showTooltips')} checked={s.showTooltips} onChange={(v) => void userSettings.setShowTooltips(v)} />
      <Divider />
      <Section title={t('preferences.general.recovery')} />
      <Row label={t('preferences.general.autoSave')} checked={s.autoSaveEnabled} onChange={(v) => void userSettings.setAutoSaveEnabled(v)} />
      <Field title={t('preferences.general.autosaveInterval')}>
        <Select
          options={['1', '5', '10'].map((m) => ({ value: m, label: t(`preferences.options.autosave${m}Min`) }))}
          value={String(s.autosaveIntervalMinutes)}
          disabled={!s.autoSaveEnabled}
          onValueChange={(v) => void userSettings.setAutosaveIntervalMinutes(Number(v))}
        />
      </Field>
    </div>
  );
});

function LevelSlider({ title, gain, disabled, set }: { title: string; gain: number; disabled?: boolean; set(gain: number, options?: { recordUndo: boolean }): void }) {
  const percent = Math.round(gain * 100);
  return (
    <Field title={`${title}: ${percent}%`}>
      <div onDoubleClick={() => set(1)} className={styles.slider}>
        <Slider
          min={-48}
          max={SLIDER_MAX_DB}
          step={1}
          visualPivotValue={0}
          visualPivotPercent={70}
          value={Math.round(gainToDb(gain, SLIDER_MAX_DB))}
          disabled={disabled}
          thumbAriaLabel={title}
          thumbTooltipContent={formatVolumeLabel(gain, SLIDER_MAX_DB)}
          onValueChange={(db) => set(dbToGain(db, SLIDER_MAX_DB), { recordUndo: false })}
          onValueCommit={(db) => set(dbToGain(db, SLIDER_MAX_DB))}
        />
      </div>
    </Field>
  );
}

export const PlaybackPage = observer(function PlaybackPage() {
  const { t } = useTranslation('common');
  const { playerBar, userSettings } = useRootStore();
  return (
    <div className={styles.page} data-preferences-page="playback">
      <Section title={t('preferences.playback.metronome')} />
      <Row label={t('preferences.playback.countInBeforePlayback')} checked={playerBar.isCountInActive} onChange={playerBar.setCountInEnabled} />
      <Row label={t('preferences.playback.enableMetronome')} checked={playerBar.isMetronomeActive} onChange={playerBar.setMetronomeEnabled} />
      <Row label={t('preferences.playback.strongBeatAccent')} checked={playerBar.metronomeAccentFirstBeat} onChange={playerBar.setMetronomeAccentFirstBeat} />
      <Field title={t('metronomeSettings.countInLabel')}>
        <Select
          options={['1', '2', '4'].map((n) => ({ value: n, label: t(`metronomeSettings.countIn.${n}`) }))}
          value={String(playerBar.metronomeCountInBars)}
          disabled={!playerBar.isCountInActive}
          onValueChange={(v) => playerBar.setMetronomeCountInBars(Number(v))}
        />
      </Field>
      <Field title={t('metronomeSettings.soundLabel')}>
        <Select
          options={(['click', 'bell'] as const).map((s) => ({ value: s, label: t(`metronomeSettings.sound.${s}`) }))}
          value={playerBar.metronomeSound}
          onValueChange={(v) => playerBar.setMetronomeSound(v === 'bell' ? 'bell' : 'click')}
        />
      </Field>
      <LevelSlider title={t('preferences.playback.accentVol')} gain={playerBar.metronomeAccentVolumeLevel} disabled={!playerBar.metronomeAccentFirstBeat} set={playerBar.setMetronomeAccentVolumeLevel} />
      <LevelSlider title={t('preferences.playback.metronomeVol')} gain={playerBar.metronomeVolumeLevel} set={playerBar.setMetronomeVolumeLevel} />
      <Divider />
      <Section title={t('preferences.playback.loop')} />
      <Row label={t('preferences.playback.autoLoopSelectedBars')} checked={userSettings.settings.autoLoopSelectedBars} onChange={(v) => void userSettings.setAutoLoopSelectedBars(v)} />
    </div>
  );
});

/** A list of folders with a selected row; a selection no longer in the list is dropped. */
function FolderList({ heading, folders, empty, selected, onSelect }: { heading: string; folders: string[]; empty: string; selected: string | null; onSelect(path: string): void }) {
  return (
    <div className={styles.folderList} role="listbox" aria-label={heading}>
      <div className={styles.folderHeading}>{heading}</div>
      {folders.length === 0 ? (
        <div className={styles.folderEmpty}>{empty}</div>
      ) : (
        folders.map((folder, i) => (
          <div
            key={folder}
            role="option"
            aria-selected={selected !== null && pathsEqual(selected, folder)}
            className={cx(styles.folderRow, i % 2 === 1 && styles.folderRowAlt, selected !== null && pathsEqual(selected, folder) && styles.folderRowSelected)}
            onClick={() => onSelect(folder)}
          >
            {folder}
          </div>
        ))
      )}
    </div>
  );
}

function useBusy() {
  const [busy, setBusy] = useState(false);
  const run = async (fn: () => Promise<void>) => {
    setBusy(true);
    try {
      await fn();
    } finally {
      setBusy(false);
    }
  };
  return [busy, run] as const;
}

const textOr = (value: string, fallback: string) => (value && value !== '' ? value : fallback);

export const PluginsPage = observer(function PluginsPage() {
  const { t } = useTranslation('common');
  const { userSettings } = useRootStore();
  const folders = usePluginScanFolders(userSettings, () => t('vstModal.addSearchPathTitle', 'Select plugin directory'));
  const busy = folders.isUpdatingSettings;
  const [picked, setPicked] = useState<string | null>(null);
  const list = folders.pluginScanDirectories;
  const selected = picked !== null && list.includes(picked) ? picked : null;
  return (
    <div className={styles.page} data-preferences-page="plugins">
      <Row label={t('preferences.plugins.rescanOnLaunch')} checked={folders.rescanOnStartup} disabled={busy} onChange={(v) => void folders.handleRescanOnStartupChange(v)} />
      <FolderList heading={t('preferences.plugins.folderColumn')} folders={[...list]} empty={textOr(t('vstModal.noSearchPaths', { defaultValue: '' }), 'No custom search paths added')} selected={selected} onSelect={setPicked} />
      <div className={styles.buttons}>
        <Button disabled={busy} data-action="add-folder" onClick={() => void folders.handleAddSearchPath()}>{t('preferences.plugins.add')}</Button>
        <Button disabled={busy || selected === null} data-action="remove-folder" onClick={() => {
          if (selected === null) return;
          void folders.handleRemoveSearchPath(selected).then(() => setPicked(null));
        }}>{t('preferences.plugins.remove')}</Button>
      </div>
    </div>
  );
});

export const FilesPage = observer(function FilesPage() {
  const { t } = useTranslation('common');
  const { userSettings, library } = useRootStore();
  const [busy, run] = useBusy();
  const [picked, setPicked] = useState<string | null>(null);
  const folders = userSettings.settings.libraryDirectories;
  const selected = picked !== null && folders.some((f) => pathsEqual(f, picked)) ? picked : null;
  const downloads = userSettings.settings.downloadsDirectory;
  return (
    <div className={styles.page} data-preferences-page="files">
      <Field title={t('preferences.files.downloadsPath')}>
        <Button title={downloads || undefined} disabled={busy} onClick={() => void run(async () => {
          const path = await pickDirectory();
          if (path) await userSettings.setDownloadsDirectory(path).catch((e: unknown) => prodLog('preferences files pick downloads path failed', e));
        })}>{downloads || t('preferences.files.downloadsPathPlaceholder')}</Button>
      </Field>
      <FolderList heading={t('preferences.files.libraryFolders')} folders={folders} empty={t('preferences.files.noFolders')} selected={selected} onSelect={setPicked} />
      <div className={styles.buttons}>
        <Button disabled={busy} onClick={() => void run(async () => {
          const path = await pickDirectory();
          if (!path) return;
          try {
            await userSettings.addLibraryDirectory(path);
            const stored = userSettings.settings.libraryDirectories.find((f) => pathsEqual(f, path)) ?? path;
            library.assignActivePath(stored);
            void library.ensureDirectoryLoaded(stored, userSettings);
          } catch (e) {
            prodLog('preferences files add folder failed', e);
          }
        })}>{t('preferences.files.add')}</Button>
        <Button disabled={busy || selected === null} onClick={() => void run(async () => {
          if (selected === null) return;
          library.invalidateDirectory(selected);
          await userSettings.removeLibraryDirectory(selected).catch((e: unknown) => prodLog('preferences files remove folder failed', selected, e));
          setPicked(null);
        })}>{t('preferences.files.remove')}</Button>
      </div>
    </div>
  );
});

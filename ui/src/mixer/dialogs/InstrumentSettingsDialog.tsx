// The settings of a new or existing track: name, colour, General MIDI program and, for stringed
// instruments, the string count and tuning with its saved tunings and per-string semitone steps.
import { observer } from 'mobx-react-lite';
import { useEffect, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { Checkbox, Modal, Select } from '../../components';
import { cx } from '../../components/classNames';
import { midiNoteName, trackColorHex, trackColorPalette } from '../instrumentCatalog';
import {
  CUSTOM_TUNING_LABEL,
  categoryOf,
  defaultInstrumentSettings,
  hasStrings,
  matchTuningLabel,
  shiftAllNotes,
  shiftOneNote,
  tuningChoicesFor,
  tuningLetters,
  tuningSummaryName,
  type InstrumentSettings,
  type SavedTuningSource,
} from '../instrumentSettings';
import { ConfirmDialog } from './ConfirmDialog';
import { NumberStepper } from './NumberStepper';
import { SaveTuningDialog } from './SaveTuningDialog';
import { TuningEditDialog } from './TuningEditDialog';
import styles from './TrackDialogs.module.css';

interface InstrumentSettingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  categoryKey: string | null;
  initialSettings?: InstrumentSettings;
  onConfirm(settings: InstrumentSettings): void;
}

interface TuningEdit {
  name: string;
  notes: number[];
  label: string;
  isSaved: boolean;
}

interface SaveTuning {
  name: string;
  target: string | null;
}

function startingSettings(categoryKey: string | null, initial: InstrumentSettings | undefined, saved: SavedTuningSource): InstrumentSettings {
  const settings = initial ? { ...initial, tuningNotes: [...initial.tuningNotes] } : defaultInstrumentSettings(categoryKey ?? 'guitars');
  const category = categoryOf(settings.categoryKey);
  if (!hasStrings(category)) return { ...settings, libraryTuningLabel: CUSTOM_TUNING_LABEL };
  const choices = tuningChoicesFor(settings.categoryKey, settings.stringCount, saved);
  return { ...settings, libraryTuningLabel: matchTuningLabel(settings.tuningNotes, choices, settings.libraryTuningLabel.trim()) };
}

export const InstrumentSettingsDialog = observer(function InstrumentSettingsDialog({
  open,
  onOpenChange,
  categoryKey,
  initialSettings,
  onConfirm,
}: InstrumentSettingsDialogProps) {
  const { t } = useTranslation('common');
  const { userSettings } = useRootStore();
  const saved: SavedTuningSource = userSettings;
  const [settings, setSettings] = useState<InstrumentSettings>(() => startingSettings(categoryKey, initialSettings, saved));
  const [menu, setMenu] = useState<{ x: number; y: number; label: string } | null>(null);
  const [edit, setEdit] = useState<TuningEdit | null>(null);
  const [save, setSave] = useState<SaveTuning | null>(null);
  const [deleteLabel, setDeleteLabel] = useState<string | null>(null);

  useEffect(() => {
    if (open) {
      setSettings(startingSettings(categoryKey, initialSettings, saved));
    } else {
      setMenu(null);
      setEdit(null);
      setSave(null);
      setDeleteLabel(null);
    }
  }, [open, categoryKey, initialSettings, saved]);

  useEffect(() => {
    if (!menu) return undefined;
    const close = () => setMenu(null);
    window.addEventListener('pointerdown', close);
    return () => window.removeEventListener('pointerdown', close);
  }, [menu]);

  const category = categoryOf(categoryKey);
  if (!categoryKey || !category) return null;
  const stringed = hasStrings(category);
  const choices = tuningChoicesFor(settings.categoryKey, settings.stringCount, saved);
  const label = settings.libraryTuningLabel;
  const subDialogOpen = edit !== null || save !== null;
  const defaultSaveName = t('trackPanel.instrumentSettings.customTuningNameDefault', { count: settings.stringCount, defaultValue: `Custom ${settings.stringCount}-string` });

  const withNotes = (notes: number[]) =>
    setSettings((s) => ({ ...s, tuningNotes: notes, libraryTuningLabel: matchTuningLabel(notes, tuningChoicesFor(s.categoryKey, s.stringCount, saved), s.libraryTuningLabel) }));

  const chooseStringCount = (n: number) =>
    setSettings((s) => {
      const preset = category.tuningPresets[n]?.[0];
      const notes = preset ? [...preset.notes] : s.tuningNotes.slice(0, n);
      return { ...s, stringCount: n, tuningNotes: notes, libraryTuningLabel: matchTuningLabel(notes, tuningChoicesFor(s.categoryKey, n, saved), s.libraryTuningLabel) };
    });

  const chooseTuning = (value: string) => {
    if (value === CUSTOM_TUNING_LABEL) {
      setSettings((s) => ({ ...s, libraryTuningLabel: CUSTOM_TUNING_LABEL }));
      return;
    }
    const choice = choices.find((c) => c.label === value);
    if (choice) setSettings((s) => ({ ...s, tuningNotes: [...choice.notes], libraryTuningLabel: choice.label }));
  };

  const openMenu = (event: MouseEvent) => {
    event.preventDefault();
    if (label === CUSTOM_TUNING_LABEL) return;
    setMenu({ x: event.clientX, y: event.clientY, label });
  };

  const removeTuning = async (target: string) => {
    const removed = await userSettings.removeCustomTuning({ categoryKey: settings.categoryKey, stringCount: settings.stringCount, label: target });
    if (removed) setSettings((s) => (s.libraryTuningLabel === target ? { ...s, libraryTuningLabel: CUSTOM_TUNING_LABEL } : s));
  };

  const tuningOptions = choices.map((c) => ({ value: c.label, label: c.label }));
  if (label === CUSTOM_TUNING_LABEL) tuningOptions.push({ value: CUSTOM_TUNING_LABEL, label: t('trackPanel.instrumentSettings.customTuning', 'Custom') });
  const colorOptions = trackColorPalette.map((c) => ({ value: c.value, label: t(`trackPanel.color.${c.value}`, { defaultValue: c.label }) }));
  const programOptions = category.midiPrograms.map((p) => ({ value: String(p.value), label: p.label }));
  const programValue = category.midiPrograms.some((p) => p.value === settings.midiProgram) ? String(settings.midiProgram) : programOptions[0]?.value;
  const isExisting = initialSettings !== undefined;

  return (
    <>
      <Modal
        open={open && !subDialogOpen}
        onOpenChange={(next) => {
          if (!next && subDialogOpen) return;
          onOpenChange(next);
        }}
        title={t('trackPanel.instrumentSettings.name', 'Name')}
        hideHeader
        preventOutsideClose
        modal={false}
        hideOverlay
      >
        <div className={styles.settings} data-dialog="instrument-settings" data-category={categoryKey}>
          <div className={styles.row}>
            <label className={styles.field}>
              <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.name', 'Name')}</span>
              <input
                className={styles.input}
                value={settings.name}
                data-field="name"
                onChange={(e) => {
                  const name = e.target.value;
                  setSettings((s) => ({ ...s, name }));
                }}
              />
            </label>
            <div className={styles.field}>
              <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.color', 'Color')}</span>
              <Select
                options={colorOptions}
                value={settings.color}
                valueColor={trackColorHex(settings.color)}
                onValueChange={(color) => setSettings((s) => ({ ...s, color }))}
                className={styles.select}
              />
            </div>
          </div>
          <div className={styles.field}>
            <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.type', 'Type')}</span>
            <Select
              options={programOptions}
              value={programValue}
              onValueChange={(v) => setSettings((s) => ({ ...s, midiProgram: Number(v) }))}
              className={styles.select}
              data-field="type"
            />
          </div>
          {stringed && (
            <>
              <div className={styles.row}>
                <div className={styles.field}>
                  <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.strings', 'Strings')}</span>
                  <Select
                    options={category.stringCounts.map((n) => ({ value: String(n), label: String(n) }))}
                    value={String(settings.stringCount)}
                    onValueChange={(v) => chooseStringCount(Number(v))}
                    className={styles.select}
                    data-field="strings"
                  />
                </div>
                <div className={styles.field} onContextMenu={openMenu}>
                  <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.libraryTunings', 'Library Tunings')}</span>
                  <Select options={tuningOptions} value={label} onValueChange={chooseTuning} className={styles.select} data-field="tuning" />
                </div>
              </div>
              {settings.tuningNotes.length > 0 && (
                <div className={styles.tuning}>
                  <NumberStepper
                    decreaseAriaLabel={t('trackPanel.instrumentSettings.lowerSemitone', 'Lower by semitone')}
                    increaseAriaLabel={t('trackPanel.instrumentSettings.raiseSemitone', 'Raise by semitone')}
                    onDecrease={() => withNotes(shiftAllNotes(settings.tuningNotes, -1))}
                    onIncrease={() => withNotes(shiftAllNotes(settings.tuningNotes, 1))}
                  >
                    <span data-field="tuning-summary">
                      {t('trackPanel.instrumentSettings.tuningSummary', {
                        name: tuningSummaryName(label),
                        notes: tuningLetters(settings.tuningNotes),
                        defaultValue: 'Tuning ({{name}} {{notes}})',
                      })}
                    </span>
                  </NumberStepper>
                  {settings.tuningNotes
                    .map((note, i) => ({ note, i }))
                    .reverse()
                    .map(({ note, i }) => (
                      <NumberStepper
                        key={i}
                        decreaseAriaLabel={t('trackPanel.instrumentSettings.lowerSemitone', 'Lower by semitone')}
                        increaseAriaLabel={t('trackPanel.instrumentSettings.raiseSemitone', 'Raise by semitone')}
                        onDecrease={() => withNotes(shiftOneNote(settings.tuningNotes, i, -1))}
                        onIncrease={() => withNotes(shiftOneNote(settings.tuningNotes, i, 1))}
                      >
                        {midiNoteName(note)}
                      </NumberStepper>
                    ))}
                </div>
              )}
              <div className={styles.checks}>
                <Checkbox row checked={false} disabled label={t('trackPanel.instrumentSettings.simulate12String', 'Simulate 12 stringed guitar')} />
                <Checkbox
                  row
                  checked={settings.indicateTuning}
                  onCheckedChange={(v) => setSettings((s) => ({ ...s, indicateTuning: v }))}
                  label={t('trackPanel.instrumentSettings.indicateTuning', 'Indicate tuning on the Score')}
                />
                <Checkbox
                  row
                  checked={settings.adaptFingering}
                  onCheckedChange={(v) => setSettings((s) => ({ ...s, adaptFingering: v }))}
                  label={t('trackPanel.instrumentSettings.adaptFingering', 'Adapt fingering to new tuning')}
                />
              </div>
            </>
          )}
          <div className={styles.buttons}>
            <button type="button" className={styles.button} disabled={!stringed} onClick={() => setSave({ name: defaultSaveName, target: null })}>
              {t('trackPanel.instrumentSettings.saveTuning', 'Save tuning')}
            </button>
            <button
              type="button"
              className={cx(styles.button, styles.primary)}
              data-action="confirm"
              onClick={() => {
                onConfirm({ ...settings, libraryTuningLabel: label });
                onOpenChange(false);
              }}
            >
              {isExisting ? t('trackPanel.instrumentSettings.save', 'Save') : t('trackPanel.instrumentSettings.add', 'Add')}
            </button>
            <button type="button" className={styles.button} onClick={() => onOpenChange(false)}>
              {t('trackPanel.instrumentSettings.cancel', 'Cancel')}
            </button>
          </div>
        </div>
      </Modal>
      {menu && (
        <div className={styles.menu} style={{ left: menu.x, top: menu.y }} role="menu" onPointerDown={(e) => e.stopPropagation()}>
          <button
            type="button"
            role="menuitem"
            className={styles.menuItem}
            onClick={() => {
              const choice = choices.find((c) => c.label === menu.label);
              const isSaved = saved.getCustomTunings(settings.categoryKey, settings.stringCount).some((c) => c.label === menu.label);
              setEdit({ name: menu.label, notes: choice ? [...choice.notes] : [...settings.tuningNotes], label: menu.label, isSaved });
              setMenu(null);
            }}
          >
            {t('trackPanel.instrumentSettings.tuningEdit', 'edit')}
          </button>
          <hr className={styles.menuDivider} />
          <button
            type="button"
            role="menuitem"
            className={cx(styles.menuItem, styles.menuDanger)}
            onClick={() => {
              const target = menu.label;
              setMenu(null);
              if (userSettings.settings.confirmDeleteActions) setDeleteLabel(target);
              else void removeTuning(target);
            }}
          >
            {t('trackPanel.instrumentSettings.tuningDelete', 'delete')}
          </button>
        </div>
      )}
      <TuningEditDialog
        open={edit !== null}
        initialName={edit?.name ?? ''}
        initialNotes={edit?.notes ?? []}
        onCancel={() => setEdit(null)}
        onSaveChanges={(name, notes) => {
          if (!edit) return;
          setSettings((s) => ({ ...s, tuningNotes: notes, libraryTuningLabel: edit.label }));
          setSave({ name: name.trim() === '' ? defaultSaveName : name.trim(), target: edit.isSaved ? edit.label : null });
          setEdit(null);
        }}
      />
      <SaveTuningDialog
        open={save !== null}
        initialName={save?.name ?? ''}
        notes={settings.tuningNotes}
        choices={choices}
        currentLabel={label}
        saveTarget={save?.target ?? null}
        onCancel={() => setSave(null)}
        onSave={async (name) => {
          const base = { categoryKey: settings.categoryKey, stringCount: settings.stringCount };
          const target = save?.target ?? null;
          if (target !== null) {
            const changed = await userSettings.updateCustomTuning({ ...base, oldLabel: target, newLabel: name, notes: settings.tuningNotes });
            if (!changed) return false;
            setSettings((s) => (s.libraryTuningLabel === target ? { ...s, libraryTuningLabel: name } : s));
          } else {
            await userSettings.addCustomTuning({ ...base, label: name, notes: settings.tuningNotes });
            setSettings((s) => ({ ...s, libraryTuningLabel: name }));
          }
          setSave(null);
          return true;
        }}
      />
      <ConfirmDialog
        open={deleteLabel !== null}
        onOpenChange={(next) => {
          if (!next) setDeleteLabel(null);
        }}
        text={t('trackPanel.instrumentSettings.tuningDeleteConfirm', 'Are you sure you want to delete this tuning?')}
        onConfirm={() => {
          if (deleteLabel !== null) void removeTuning(deleteLabel);
        }}
      />
    </>
  );
});

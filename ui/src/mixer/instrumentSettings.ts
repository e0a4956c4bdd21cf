// The record the instrument dialogs edit, and the pure rules around it: the settings of a new track
// of a category, those of an existing track, which tuning label a set of notes earns, semitone
// shifts (kept inside MIDI's 0..127) and the duplicate rule of a saved tuning's name.
import { i18n } from '../app/i18n/i18n';
import {
  getInstrumentCategory,
  instrumentCategories,
  midiNoteName,
  noteNames,
  trackColorFromHex,
  type InstrumentCategory,
  type InstrumentCategoryKey,
} from './instrumentCatalog';
import type { Track } from './trackListApi';

export const CUSTOM_TUNING_LABEL = 'Custom';
export const MIDI_NOTE_MIN = 0;
export const MIDI_NOTE_MAX = 127;
/** A string without a note is shifted from middle C. */
const MISSING_NOTE = 60;

// A type rather than an interface, so that it passes where the modals store takes any settings record.
export type InstrumentSettings = {
  categoryKey: string;
  name: string;
  color: string;
  midiProgram: number;
  stringCount: number;
  tuningNotes: number[];
  libraryTuningLabel: string;
  simulate12String: boolean;
  indicateTuning: boolean;
  adaptFingering: boolean;
};

export interface TuningChoice {
  label: string;
  notes: readonly number[];
}

export interface SavedTuningSource {
  getCustomTunings(categoryKey: string, stringCount: number): TuningChoice[];
}

export function categoryOf(key: string | null | undefined): InstrumentCategory | null {
  return key ? (instrumentCategories.get(key as InstrumentCategoryKey) ?? null) : null;
}

/** Locale keys are camelCase: "musical-fx" is written "musicalFx" there. */
export function categoryTextKey(key: string): string {
  return key.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());
}

export function hasStrings(category: InstrumentCategory | null): boolean {
  return (category?.stringCounts.length ?? 0) > 0;
}

/** The category's presets for the count, then the user's saved tunings of the same pair. */
export function tuningChoicesFor(categoryKey: string, stringCount: number, saved: SavedTuningSource | null): TuningChoice[] {
  const presets = categoryOf(categoryKey)?.tuningPresets[stringCount] ?? [];
  const custom = saved?.getCustomTunings(categoryKey, stringCount) ?? [];
  return [...presets.map((p) => ({ label: p.label, notes: p.notes })), ...custom.map((c) => ({ label: c.label, notes: c.notes }))];
}

const sameNotes = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((n, i) => n === b[i]);

export function matchTuningLabel(notes: readonly number[], choices: readonly TuningChoice[], preferred: string): string {
  const matches = choices.filter((c) => sameNotes(c.notes, notes));
  if (matches.length === 0) return CUSTOM_TUNING_LABEL;
  return matches.some((m) => m.label === preferred) ? preferred : matches[0].label;
}

export function defaultInstrumentSettings(categoryKey: string): InstrumentSettings {
  const category = categoryOf(categoryKey);
  const stringCount = category?.defaultStringCount ?? 6;
  const preset = category?.tuningPresets[stringCount]?.[0];
  return {
    categoryKey,
    name: i18n.t(`trackPanel.defaultName.${categoryTextKey(categoryKey)}`, { defaultValue: category?.defaultName ?? '' }),
    color: category?.defaultColor ?? 'red',
    midiProgram: category?.midiPrograms[0]?.value ?? 0,
    stringCount,
    tuningNotes: preset ? [...preset.notes] : [],
    libraryTuningLabel: preset ? preset.label : CUSTOM_TUNING_LABEL,
    simulate12String: false,
    indicateTuning: true,
    adaptFingering: false,
  };
}

/** The settings of a track of the score, or null when the list does not hold it. */
export function buildTrackInstrumentSettings(list: { getApiTrack(index: number): Track | null }, index: number): InstrumentSettings | null {
  const track = list.getApiTrack(index);
  if (!track) return null;
  const isPercussion = track.staves.some((s) => s.isPercussion);
  const program = track.playbackInfo.program;
  const categoryKey = getInstrumentCategory(program, isPercussion);
  const staff = track.staves[0] as (typeof track.staves)[number] | undefined;
  const tunings = staff ? [...staff.tuning].reverse() : [];
  const tuningName = staff?.stringTuning?.name?.trim() ?? '';
  return {
    categoryKey,
    name: track.name,
    color: trackColorFromHex(track.color?.rgba ?? '') ?? categoryOf(categoryKey)?.defaultColor ?? 'red',
    midiProgram: program,
    stringCount: tunings.length > 0 ? tunings.length : 6,
    tuningNotes: tunings,
    libraryTuningLabel: tuningName === '' ? CUSTOM_TUNING_LABEL : tuningName,
    simulate12String: false,
    indicateTuning: true,
    adaptFingering: false,
  };
}

const clampNote = (n: number) => Math.min(MIDI_NOTE_MAX, Math.max(MIDI_NOTE_MIN, n));

/** Every string by delta semitones; a string at the edge of MIDI's range stays there. */
export function shiftAllNotes(notes: readonly number[], delta: number): number[] {
  return notes.map((n) => clampNote((Number.isFinite(n) ? n : MISSING_NOTE) + delta));
}

export function shiftOneNote(notes: readonly number[], stringIndex: number, delta: number): number[] {
  return notes.map((n, i) => (i === stringIndex ? clampNote((Number.isFinite(n) ? n : MISSING_NOTE) + delta) : n));
}

/** The part of a tuning label before its bracketed note list: "Standard (E A D G)" is "Standard". */
export function tuningShortName(label: string): string {
  const at = label.indexOf(' (');
  return at < 0 ? label : label.slice(0, at);
}

/** The strings' letters without octave, lowest first: EADGBE. */
export function tuningLetters(notes: readonly number[]): string {
  return notes.map((n) => noteNames[((n % 12) + 12) % 12]).join('');
}

export function tuningSummaryName(label: string): string {
  return label === CUSTOM_TUNING_LABEL
    ? i18n.t('trackPanel.instrumentSettings.customTuning', { defaultValue: CUSTOM_TUNING_LABEL })
    : tuningShortName(label);
}

export function notesWithOctaves(notes: readonly number[]): string {
  return notes.map(midiNoteName).join(' ');
}

/**
 * A saved tuning's name is a duplicate when it equals (case-sensitively) a label of the current
 * choices, or "Custom" while that is the current label, other than the tuning being re-saved.
 */
export function isDuplicateTuningName(name: string, choices: readonly TuningChoice[], currentLabel: string, saveTarget: string | null): boolean {
  const trimmed = name.trim();
  if (trimmed === '' || trimmed === saveTarget) return false;
  const labels = choices.map((c) => c.label);
  if (currentLabel === CUSTOM_TUNING_LABEL) labels.push(CUSTOM_TUNING_LABEL);
  return labels.includes(trimmed);
}

// The menus' plain items as one table: each row's label, the shortcut the menu shows beside it,
// when it can act and what it does. The menu items and the menu bar's keys both read this table,
// so a shortcut shown is a key that works, and an item that cannot act is shown disabled (and its
// key does nothing).
import type { RootStore } from '../RootStore';
import type { PreferencesPageId } from '../preferences/PreferencesDialog';
import { revealInFileManager } from '../../library/revealInFileManager';
import { exportActive, newTab, openFile, redo, saveActive, undo } from './menuActions';
import { isTypingTarget } from './menuKeys';
import { shortcutMatches, type ShortcutId, type ShortcutKeyEvent } from './shortcuts';

export type HelpDialogId = 'documentation' | 'about' | 'bugReport';

/** What a command reaches besides the stores: the menu bar's translations and its dialogs. */
export interface MenuCommandContext {
  root: RootStore;
  t: (key: string) => string;
  openPreferences(page: PreferencesPageId): void;
  openHelp(dialog: HelpDialogId): void;
}

export interface MenuCommand {
  value: string;
  label: string;
  shortcut?: ShortcutId;
  /** The score view's own keys serve this shortcut: they copy and paste beats as well as bars. */
  keyInScore?: boolean;
  /** A held key acts again on each repeat (zoom, undo); others act once per press. */
  repeats?: boolean;
  enabled?(root: RootStore): boolean;
  /** When the key acts, where that differs from the item: Ctrl+S saves a tab with no changes too. */
  keyEnabled?(root: RootStore): boolean;
  run(c: MenuCommandContext): void;
}

// Bars can be cut, copied and pasted: edit mode on, nothing playing, a score with tracks.
const canEdit = (root: RootStore) =>
  root.panelFlags.isEditToolsActive && !root.playerBar.isPlaying && root.trackList.tracks.length > 0 && !root.projectTabs.activeTab?.loadError;
const hasScore = (root: RootStore) => root.projectTabs.hasActiveScoreTab;

export const menuCommands: readonly MenuCommand[] = [
  { value: 'file-new-tab', label: 'topMenu.fileItems.newTab', shortcut: 'cmdN', run: (c) => newTab(c.root, c.t) },
  { value: 'file-open', label: 'topMenu.fileItems.open', shortcut: 'cmdO', run: (c) => void openFile(c.root, c.t) },
  {
    value: 'file-close',
    label: 'topMenu.fileItems.close',
    shortcut: 'cmdW',
    enabled: (root) => root.projectTabs.activeTab !== undefined,
    run: (c) => c.root.unsavedChanges.requestCloseActiveTab(),
  },
  {
    value: 'file-save',
    label: 'topMenu.fileItems.save',
    shortcut: 'cmdS',
    enabled: (root) => root.projectTabs.canSaveActiveTab,
    keyEnabled: hasScore,
    run: (c) => void saveActive(c.root, c.t, false),
  },
  { value: 'file-save-as', label: 'topMenu.fileItems.saveAs', shortcut: 'shiftCmdS', enabled: hasScore, run: (c) => void saveActive(c.root, c.t, true) },
  { value: 'file-export-pdf', label: 'topMenu.fileItems.exportPdf', enabled: hasScore, run: (c) => void exportActive(c.root, c.t, 'pdf') },
  { value: 'file-export-midi', label: 'topMenu.fileItems.exportMidi', enabled: hasScore, run: (c) => void exportActive(c.root, c.t, 'midi') },
  {
    value: 'file-reveal',
    label: 'topMenu.fileItems.reveal',
    enabled: (root) => !!root.projectTabs.activeTab?.sourcePath,
    run: (c) => void revealInFileManager(c.root.projectTabs.activeTab?.sourcePath ?? ''),
  },
  { value: 'file-quit', label: 'topMenu.fileItems.quit', shortcut: 'altF4', run: (c) => c.root.unsavedChanges.requestQuitApp() },
  {
    value: 'edit-undo',
    label: 'topMenu.editItems.undo',
    shortcut: 'cmdZ',
    repeats: true,
    enabled: (root) => root.undoRedoRecorder.canUndo(),
    run: (c) => undo(c.root),
  },
  {
    value: 'edit-redo',
    label: 'topMenu.editItems.redo',
    shortcut: 'cmdShiftZ',
    repeats: true,
    enabled: (root) => root.undoRedoRecorder.canRedo(),
    run: (c) => redo(c.root),
  },
  { value: 'edit-cut', label: 'topMenu.editItems.cut', shortcut: 'cmdX', enabled: canEdit, run: (c) => c.root.editor.requestBarEditMenuAction('cut') },
  {
    value: 'edit-copy',
    label: 'topMenu.editItems.copy',
    shortcut: 'cmdC',
    keyInScore: true,
    enabled: canEdit,
    run: (c) => c.root.editor.requestBarEditMenuAction('copy'),
  },
  {
    // Without copied bars the paste puts copied beats at the cursor; with neither it has nothing to put.
    value: 'edit-paste',
    label: 'topMenu.editItems.paste',
    shortcut: 'cmdV',
    keyInScore: true,
    enabled: (root) => canEdit(root) && (root.editor.barClipboardReady || root.editor.beatClipboardReady),
    run: (c) => c.root.editor.requestBarEditMenuAction('paste'),
  },
  { value: 'view-reset-layout', label: 'topMenu.viewItems.resetLayout', run: (c) => c.root.resetLayout() },
  {
    value: 'view-zoom-in',
    label: 'topMenu.viewItems.zoomIn',
    shortcut: 'cmdPlus',
    repeats: true,
    enabled: (root) => root.appearance.canZoomIn,
    run: (c) => c.root.appearance.zoomIn(),
  },
  {
    value: 'view-zoom-out',
    label: 'topMenu.viewItems.zoomOut',
    shortcut: 'cmdMinus',
    repeats: true,
    enabled: (root) => root.appearance.canZoomOut,
    run: (c) => c.root.appearance.zoomOut(),
  },
  {
    value: 'view-reset-zoom',
    label: 'topMenu.viewItems.resetZoom',
    shortcut: 'cmd0',
    enabled: (root) => root.appearance.zoomPercent !== 100,
    run: (c) => c.root.appearance.resetZoom(),
  },
  { value: 'settings-preferences', label: 'topMenu.settingsItems.preferences', shortcut: 'cmdComma', run: (c) => c.openPreferences('general') },
  { value: 'settings-audio-settings', label: 'topMenu.settingsItems.audioSettings', run: (c) => c.openPreferences('audioMidi') },
  { value: 'help-documentation', label: 'topMenu.helpItems.documentation', run: (c) => c.openHelp('documentation') },
  { value: 'help-report-bug', label: 'topMenu.helpItems.reportBug', run: (c) => c.openHelp('bugReport') },
  { value: 'help-check-updates', label: 'topMenu.helpItems.checkUpdates', run: (c) => void c.root.update.checkForUpdates({ manual: true }) },
  { value: 'help-about', label: 'topMenu.helpItems.about', run: (c) => c.openHelp('about') },
];

export function menuCommand(value: string): MenuCommand | undefined {
  return menuCommands.find((command) => command.value === value);
}

export const isCommandEnabled = (command: MenuCommand, root: RootStore) => command.enabled?.(root) ?? true;

/** Runs the command when it can act; answers whether it ran. */
export function runMenuCommand(command: MenuCommand, c: MenuCommandContext, { byKey = false } = {}): boolean {
  const enabled = byKey && command.keyEnabled ? command.keyEnabled(c.root) : isCommandEnabled(command, c.root);
  if (!enabled) return false;
  command.run(c);
  return true;
}

export interface MenuKeyEvent extends ShortcutKeyEvent {
  target: EventTarget | null;
  repeat?: boolean;
}

/**
 * The command whose shortcut the key is, or none: keys typed in a field or inside a dialog are
 * theirs, and the shortcuts the score view serves are left to it.
 */
export function menuCommandForKey(e: MenuKeyEvent, mac: boolean): MenuCommand | null {
  if (isTypingTarget(e.target)) return null;
  return menuCommands.find((command) => command.shortcut && !command.keyInScore && shortcutMatches(command.shortcut, e, mac)) ?? null;
}

// The strip at the top of the main window's workspace: the menus on the left, the open project
// tabs on the right. It answers the keys its menus show beside their items (the score view answers
// copy and paste) and hosts the dialogs its menus open.
import { observer } from 'mobx-react-lite';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../rootStoreContext';
import { useTheme } from '../theme/ThemeProvider';
import { changeTabsMode } from '../theme/tabsModeChange';
import { cx } from '../../components/classNames';
import { DropdownMenu, type MenuItem, type PlainMenuItem } from './DropdownMenu';
import { isMacPlatform } from './menuKeys';
import { shortcutLabel } from './shortcuts';
import { openRecentFile } from './menuActions';
import { isCommandEnabled, menuCommand, menuCommandForKey, runMenuCommand, type HelpDialogId, type MenuCommandContext } from './menuCommands';
import { PreferencesDialog, type PreferencesPageId } from '../preferences/PreferencesDialog';
import { prodLog } from '../../native/frontendLog';
import { FileUnavailableDialog } from '../../library/FileUnavailableDialog';
import { RecentFileRecovery } from '../../library/recentFileRecovery';
import { AboutDialog } from '../about/AboutDialog';
import { LegalDocumentsDialog } from '../about/LegalDocumentsDialog';
import { BugReportDialog } from '../bugReport/BugReportDialog';
import { VstModal } from '../../mixer/vstModal/VstModal';
import { globalPluginListId } from '../../mixer/VstStore';
import styles from './TopMenuBar.module.css';

type MenuId = 'file' | 'edit' | 'view' | 'settings' | 'help';

const RECENT_COUNT = 13;

export const TopMenuBar = observer(function TopMenuBar() {
  const root = useRootStore();
  const { t } = useTranslation('common');
  const { tabsMode, setTabsMode } = useTheme();
  const [openMenu, setOpenMenu] = useState<MenuId | null>(null);
  const [preferences, setPreferences] = useState<{ open: boolean; page: PreferencesPageId }>({ open: false, page: 'general' });
  const [helpDialog, setHelpDialog] = useState<'none' | HelpDialogId>('none');
  const helpDialogChange = (dialog: HelpDialogId) => (open: boolean) => setHelpDialog(open ? dialog : 'none');
  const mac = isMacPlatform();
  const { projectTabs, panelFlags, userSettings } = root;
  const context: MenuCommandContext = {
    root,
    t,
    openPreferences: (page) => setPreferences({ open: true, page }),
    openHelp: (dialog) => setHelpDialog(dialog),
  };
  // A plain item from the command table: its label, its shortcut's text and whether it can act.
  const item = (value: string): PlainMenuItem => {
    const command = menuCommand(value);
    if (!command) throw new Error(`no menu command ${value}`);
    return {
      label: t(command.label),
      value,
      shortcut: command.shortcut && shortcutLabel(command.shortcut, mac),
      disabled: !isCommandEnabled(command, root),
    };
  };
  // A retry from the dialog shows no toast here: the dialog closing is the answer.
  const [recovery] = useState(
    () =>
      new RecentFileRecovery({
        open: (entry) => openRecentFile(root, t, entry.path, true),
        removeFromRecent: (path) => userSettings.removeLibraryFileOpened(path),
        logRemoveFailure: (path, e) => prodLog('top menu remove recent failed', path, e),
      }),
  );

  // The key of a command that cannot act is still kept from the page, as its item is disabled.
  const keyContext = useRef(context);
  keyContext.current = context;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const command = menuCommandForKey(e, mac);
      if (!command) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat && !command.repeats) return;
      runMenuCommand(command, keyContext.current, { byKey: true });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [mac]);

  const recent = userSettings.getRecentOpenedFiles(RECENT_COUNT);
  const menus: Array<{ id: MenuId; title: string; items: MenuItem[] }> = [
    {
      id: 'file',
      title: t('topMenu.file'),
      items: [
        item('file-new-tab'),
        item('file-open'),
        {
          kind: 'submenu',
          key: 'open-recent',
          label: t('topMenu.fileItems.openRecent'),
          items:
            recent.length > 0
              ? recent.map((file, i) => ({ label: file.name, value: `file-open-recent-${i}`, key: file.path }))
              : [{ label: t('topMenu.fileItems.noRecentFiles'), value: 'file-open-recent-empty', disabled: true }],
        },
        item('file-close'),
        item('file-save'),
        item('file-save-as'),
        { kind: 'separator', key: 'file-sep-1' },
        item('file-export-pdf'),
        item('file-export-midi'),
        { kind: 'separator', key: 'file-sep-2' },
        item('file-reveal'),
        item('file-quit'),
      ],
    },
    {
      id: 'edit',
      title: t('topMenu.edit'),
      items: [
        {
          kind: 'switch',
          key: 'edit-editing-mode',
          value: 'edit-editing-mode',
          label: t('topMenu.editItems.editingMode'),
          checked: panelFlags.isEditToolsActive,
          onCheckedChange: (on) => panelFlags.setEditToolsActive(on),
        },
        { kind: 'separator', key: 'edit-sep-1' },
        item('edit-undo'),
        item('edit-redo'),
        item('edit-cut'),
        item('edit-copy'),
        item('edit-paste'),
      ],
    },
    {
      id: 'view',
      title: t('topMenu.view'),
      items: [
        { kind: 'switch', key: 'view-track-list', value: 'view-track-list', label: t('topMenu.viewItems.trackList'), checked: panelFlags.isTrackList, onCheckedChange: (on) => panelFlags.setIsTrackList(on) },
        { kind: 'switch', key: 'view-mixer', value: 'view-mixer', label: t('topMenu.viewItems.mixer'), checked: panelFlags.isMixer, onCheckedChange: (on) => panelFlags.setIsMixer(on) },
        item('view-reset-layout'),
        { kind: 'separator', key: 'view-sep-1' },
        item('view-zoom-in'),
        item('view-zoom-out'),
        item('view-reset-zoom'),
        { kind: 'separator', key: 'view-sep-2' },
        {
          kind: 'switch',
          key: 'view-tab-dark',
          value: 'view-tab-dark',
          label: t('topMenu.viewItems.tabDarkMode'),
          checked: tabsMode === 'dark',
          onCheckedChange: (on) => changeTabsMode(tabsMode, on ? 'dark' : 'light', setTabsMode, root.undoRedoRecorder),
        },
      ],
    },
    {
      id: 'settings',
      title: t('topMenu.settings'),
      items: [
        item('settings-preferences'),
        item('settings-audio-settings'),
        { kind: 'separator', key: 'settings-sep-1' },
        {
          kind: 'switch',
          key: 'settings-metronome',
          value: 'settings-metronome',
          label: t('topMenu.settingsItems.metronomeOnByDefault'),
          checked: userSettings.settings.metronomeOnByDefault,
          onCheckedChange: (on) => void userSettings.setMetronomeOnByDefault(on),
        },
      ],
    },
    {
      id: 'help',
      title: t('topMenu.help'),
      items: [
        item('help-documentation'),
        item('help-report-bug'),
        item('help-check-updates'),
        item('help-about'),
      ],
    },
  ];

  const select = (value: string) => {
    setOpenMenu(null);
    if (value.startsWith('file-open-recent-')) {
      const file = recent[Number(value.slice('file-open-recent-'.length))];
      if (file) {
        void openRecentFile(root, t, file.path).then((opened) => {
          if (!opened) recovery.show(file);
        });
      }
      return;
    }
    const command = menuCommand(value);
    if (command) runMenuCommand(command, context);
  };

  return (
    <div className={styles.menuBar}>
      <nav className={styles.menuRow}>
        {menus.map((menu) => (
          <DropdownMenu
            key={menu.id}
            menuBarMode
            trigger={menu.title}
            items={menu.items}
            sideOffset={8}
            align="start"
            open={openMenu === menu.id}
            onOpenChange={(open) => {
              // Paste is enabled by what is on the clipboards at the moment the menu opens.
              if (open && menu.id === 'edit') root.editor.syncBarClipboardReady();
              if (open) setOpenMenu(menu.id);
              else setOpenMenu((current) => (current === menu.id ? null : current));
            }}
            onTriggerPointerDown={() => {
              if (openMenu !== null && openMenu !== menu.id) setOpenMenu(menu.id);
            }}
            onItemSelect={select}
          />
        ))}
      </nav>
      <div className={styles.tabsRail} role="tablist" aria-label={t('topMenu.openTabsLabel')}>
        <div className={styles.tabsCluster}>
          {projectTabs.tabs.map((tab) => {
            const active = tab.id === projectTabs.activeTabId;
            return (
              <div
                key={tab.id}
                role="group"
                aria-label={tab.label}
                className={cx(styles.projectTab, active && styles.projectTabActive)}
                onClick={() => projectTabs.setActiveTab(tab.id)}
              >
                <span className={styles.projectTabMain}>
                  {active && <span className={styles.projectTabDot} />}
                  <span className={styles.projectTabLabel}>{tab.isDirty ? `${tab.label} *` : tab.label}</span>
                </span>
                <button
                  type="button"
                  className={cx(styles.projectTabClose, !active && styles.projectTabCloseHidden)}
                  aria-label={t('topMenu.closeTab')}
                  onClick={(e) => {
                    e.stopPropagation();
                    root.unsavedChanges.requestCloseTab(tab.id);
                  }}
                >
                  <svg className={styles.projectTabCloseIcon} viewBox="0 0 6 6" aria-hidden="true">
                    <path d="M0.5 0.5 5.5 5.5 M5.5 0.5 0.5 5.5" stroke="currentColor" strokeWidth="1" />
                  </svg>
                </button>
              </div>
            );
          })}
        </div>
      </div>
      <FileUnavailableDialog
        open={recovery.unavailable !== null}
        fileName={recovery.unavailable?.name}
        retrying={recovery.retrying}
        onOpenChange={(open) => {
          if (!open) recovery.close();
        }}
        onTryAgain={() => void recovery.tryAgain()}
        onRemove={() => void recovery.remove()}
      />
      <PreferencesDialog
        open={preferences.open}
        initialTab={preferences.page}
        onOpenChange={(open) => setPreferences((p) => ({ ...p, open }))}
      />
      {helpDialog === 'documentation' && <LegalDocumentsDialog open onOpenChange={helpDialogChange('documentation')} />}
      <AboutDialog open={helpDialog === 'about'} onOpenChange={helpDialogChange('about')} />
      <BugReportDialog open={helpDialog === 'bugReport'} onOpenChange={helpDialogChange('bugReport')} />
      <VstModal trackId={globalPluginListId} open={root.vst.pluginScannerOpen} onOpenChange={(open) => root.vst.setPluginScannerOpen(open)} />
    </div>
  );
});

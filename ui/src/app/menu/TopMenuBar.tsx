// The strip at the top of the main window's workspace: the menus on the left, the open project
// tabs on the right. It carries the global keys (save, save as, undo, redo) and hosts the dialogs
// its menus open.
import { observer } from 'mobx-react-lite';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../rootStoreContext';
import { useTheme } from '../theme/ThemeProvider';
import { changeTabsMode } from '../theme/tabsModeChange';
import { cx } from '../../components/classNames';
import { DropdownMenu, type MenuItem } from './DropdownMenu';
import { isMacPlatform, menuKeyAction } from './menuKeys';
import { shortcutLabel, type ShortcutId } from './shortcutLabels';
import { exportActive, newTab, openFile, openRecentFile, redo, saveActive, undo } from './menuActions';
import { PreferencesDialog, type PreferencesPageId } from '../preferences/PreferencesDialog';
import { prodLog } from '../../native/frontendLog';
import { FileUnavailableDialog } from '../../library/FileUnavailableDialog';
import { RecentFileRecovery } from '../../library/recentFileRecovery';
import { revealInFileManager } from '../../library/revealInFileManager';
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
  const [helpDialog, setHelpDialog] = useState<'none' | 'documentation' | 'about' | 'bugReport'>('none');
  const helpDialogChange = (dialog: 'documentation' | 'about' | 'bugReport') => (open: boolean) => setHelpDialog(open ? dialog : 'none');
  const mac = isMacPlatform();
  const key = (id: ShortcutId) => shortcutLabel(id, mac);
  const { projectTabs, panelFlags, appearance, userSettings } = root;
  // A retry from the dialog shows no toast here: the dialog closing is the answer.
  const [recovery] = useState(
    () =>
      new RecentFileRecovery({
        open: (entry) => openRecentFile(root, t, entry.path, true),
        removeFromRecent: (path) => userSettings.removeLibraryFileOpened(path),
        logRemoveFailure: (path, e) => prodLog('top menu remove recent failed', path, e),
      }),
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = menuKeyAction(e, mac);
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      if (action === 'undo') undo(root);
      else if (action === 'redo') redo(root);
      else void saveActive(root, t, action === 'saveAs');
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [root, t, mac]);

  const recent = userSettings.getRecentOpenedFiles(RECENT_COUNT);
  const hasScore = projectTabs.hasActiveScoreTab;
  const menus: Array<{ id: MenuId; title: string; items: MenuItem[] }> = [
    {
      id: 'file',
      title: t('topMenu.file'),
      items: [
        { label: t('topMenu.fileItems.newTab'), value: 'file-new-tab', shortcut: key('cmdN') },
        { label: t('topMenu.fileItems.open'), value: 'file-open', shortcut: key('cmdO') },
        {
          kind: 'submenu',
          key: 'open-recent',
          label: t('topMenu.fileItems.openRecent'),
          items:
            recent.length > 0
              ? recent.map((file, i) => ({ label: file.name, value: `file-open-recent-${i}`, key: file.path }))
              : [{ label: t('topMenu.fileItems.noRecentFiles'), value: 'file-open-recent-empty', disabled: true }],
        },
        { label: t('topMenu.fileItems.close'), value: 'file-close', shortcut: key('cmdW') },
        { label: t('topMenu.fileItems.save'), value: 'file-save', shortcut: key('cmdS'), disabled: !projectTabs.canSaveActiveTab },
        { label: t('topMenu.fileItems.saveAs'), value: 'file-save-as', shortcut: key('shiftCmdS'), disabled: !hasScore },
        { kind: 'separator', key: 'file-sep-1' },
        { label: t('topMenu.fileItems.exportPdf'), value: 'file-export-pdf', disabled: !hasScore },
        { label: t('topMenu.fileItems.exportMidi'), value: 'file-export-midi', disabled: !hasScore },
        { kind: 'separator', key: 'file-sep-2' },
        { label: t('topMenu.fileItems.reveal'), value: 'file-reveal', disabled: !projectTabs.activeTab?.sourcePath },
        { label: t('topMenu.fileItems.quit'), value: 'file-quit', shortcut: key('altF4') },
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
        { label: t('topMenu.editItems.undo'), value: 'edit-undo', shortcut: key('cmdZ') },
        { label: t('topMenu.editItems.redo'), value: 'edit-redo', shortcut: key('cmdShiftZ') },
        { label: t('topMenu.editItems.cut'), value: 'edit-cut', shortcut: key('cmdX') },
        { label: t('topMenu.editItems.copy'), value: 'edit-copy', shortcut: key('cmdC') },
        { label: t('topMenu.editItems.paste'), value: 'edit-paste', shortcut: key('cmdV') },
      ],
    },
    {
      id: 'view',
      title: t('topMenu.view'),
      items: [
        { kind: 'switch', key: 'view-track-list', value: 'view-track-list', label: t('topMenu.viewItems.trackList'), checked: panelFlags.isTrackList, onCheckedChange: (on) => panelFlags.setIsTrackList(on) },
        { kind: 'switch', key: 'view-mixer', value: 'view-mixer', label: t('topMenu.viewItems.mixer'), checked: panelFlags.isMixer, onCheckedChange: (on) => panelFlags.setIsMixer(on) },
        { label: t('topMenu.viewItems.resetLayout'), value: 'view-reset-layout' },
        { kind: 'separator', key: 'view-sep-1' },
        { label: t('topMenu.viewItems.zoomIn'), value: 'view-zoom-in', shortcut: key('cmdPlus'), disabled: !appearance.canZoomIn },
        { label: t('topMenu.viewItems.zoomOut'), value: 'view-zoom-out', shortcut: key('cmdMinus'), disabled: !appearance.canZoomOut },
        { label: t('topMenu.viewItems.resetZoom'), value: 'view-reset-zoom', shortcut: key('cmd0'), disabled: appearance.zoomPercent === 100 },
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
        { label: t('topMenu.settingsItems.preferences'), value: 'settings-preferences', shortcut: key('cmdComma') },
        { label: t('topMenu.settingsItems.audioSettings'), value: 'settings-audio-settings' },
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
        { label: t('topMenu.helpItems.documentation'), value: 'help-documentation' },
        { label: t('topMenu.helpItems.reportBug'), value: 'help-report-bug' },
        { label: t('topMenu.helpItems.checkUpdates'), value: 'help-check-updates' },
        { label: t('topMenu.helpItems.about'), value: 'help-about' },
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
    switch (value) {
      case 'file-new-tab': newTab(root, t); break;
      case 'file-reveal': void revealInFileManager(projectTabs.activeTab?.sourcePath ?? ''); break;
      case 'file-open': void openFile(root, t); break;
      case 'file-close': root.unsavedChanges.requestCloseActiveTab(); break;
      case 'file-quit': root.unsavedChanges.requestQuitApp(); break;
      case 'file-save': void saveActive(root, t, false); break;
      case 'file-save-as': void saveActive(root, t, true); break;
      case 'file-export-pdf': void exportActive(root, t, 'pdf'); break;
      case 'file-export-midi': void exportActive(root, t, 'midi'); break;
      case 'edit-undo': undo(root); break;
      case 'edit-redo': redo(root); break;
      case 'edit-cut': root.editor?.requestBarEditMenuAction('cut'); break;
      case 'edit-copy': root.editor?.requestBarEditMenuAction('copy'); break;
      case 'edit-paste': root.editor?.requestBarEditMenuAction('paste'); break;
      case 'view-reset-layout': root.resetLayout(); break;
      case 'view-zoom-in': appearance.zoomIn(); break;
      case 'view-zoom-out': appearance.zoomOut(); break;
      case 'view-reset-zoom': appearance.resetZoom(); break;
      case 'settings-preferences': setPreferences({ open: true, page: 'general' }); break;
      case 'settings-audio-settings': setPreferences({ open: true, page: 'audioMidi' }); break;
      case 'help-documentation': setHelpDialog('documentation'); break;
      case 'help-about': setHelpDialog('about'); break;
      case 'help-report-bug': setHelpDialog('bugReport'); break;
      case 'help-check-updates': void root.update.checkForUpdates({ manual: true }); break;
      default: break;
    }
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

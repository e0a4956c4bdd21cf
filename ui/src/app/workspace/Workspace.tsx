import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../rootStoreContext';
import { ToastViewport } from '../toasts/ToastViewport';
import { cx } from '../../components/classNames';
import { AlphaTabFull } from '../../score/AlphaTabFull';
import { useSaveShortcuts } from '../../score/useSaveShortcuts';
import { DockLayout } from '../layout/DockLayout';
import { TrackModalsHost } from '../../mixer/dialogs/TrackModalsHost';
import { TrackBarsPane } from '../../mixer/bars/TrackBarsPane';
import styles from './Workspace.module.css';

const scoreViewSettings = { core: { tracks: [0] } };

/** The workspace of the main window: the open tabs, then the dock with the score stage in its centre. */
export const Workspace = observer(function Workspace() {
  const root = useRootStore();
  const { t } = useTranslation();
  const { projectTabs } = root;
  useSaveShortcuts(projectTabs, root.userSettings, root.toast);
  return (
    <main className={styles.main}>
      <div className={styles.tabBar} role="tablist">
        {projectTabs.tabs.map((tab) => (
          <div key={tab.id} className={cx(styles.tab, tab.id === projectTabs.activeTabId && styles.activeTab)}>
            <button type="button" role="tab" aria-selected={tab.id === projectTabs.activeTabId} className={styles.tabLabel}
              onClick={() => projectTabs.setActiveTab(tab.id)}>
              {tab.isDirty ? `${tab.label} *` : tab.label}
            </button>
            <button type="button" className={styles.tabClose} aria-label={t('commonUi.close')} onClick={() => projectTabs.closeTab(tab.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
      <DockLayout>
        <div className={styles.workspace}>
          <div className={styles.scoreStage}>
            <ToastViewport toast={root.toast} />
            {root.panelFlags.isBarsViewActive && <TrackBarsPane />}
            <div className={styles.alphaTabHost} data-tab={projectTabs.activeTab?.label ?? ''}>
              <AlphaTabFull settings={scoreViewSettings} />
            </div>
          </div>
        </div>
      </DockLayout>
      <TrackModalsHost />
    </main>
  );
});

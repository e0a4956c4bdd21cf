import { observer } from 'mobx-react-lite';
import { useRootStore } from '../rootStoreContext';
import { ToastViewport } from '../toasts/ToastViewport';
import { AlphaTabFull } from '../../score/AlphaTabFull';
import { TopMenuBar } from '../menu/TopMenuBar';
import { DockZone } from './DockZone';
import styles from './Workspace.module.css';

const scoreViewSettings = { core: { tracks: [0] } };

/** The workspace of the main window: the menu bar with the open tabs, then the docked panels around the score stage. */
export const Workspace = observer(function Workspace() {
  const root = useRootStore();
  const { projectTabs } = root;
  return (
    <main className={styles.main}>
      <TopMenuBar />
      <DockZone zone="top" />
      <div className={styles.workspace}>
        <div className={styles.scoreStage}>
          <ToastViewport toast={root.toast} />
          <div className={styles.alphaTabHost} data-tab={projectTabs.activeTab?.label ?? ''}>
            <AlphaTabFull settings={scoreViewSettings} />
          </div>
        </div>
      </div>
      <DockZone zone="bottom" />
    </main>
  );
});

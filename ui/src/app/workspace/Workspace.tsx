import { observer } from 'mobx-react-lite';
import { useRootStore } from '../rootStoreContext';
import { ToastViewport } from '../toasts/ToastViewport';
import { AlphaTabFull } from '../../score/AlphaTabFull';
import { TopMenuBar } from '../menu/TopMenuBar';
import { DockLayout } from '../layout/DockLayout';
import { TrackModalsHost } from '../../mixer/dialogs/TrackModalsHost';
import { TrackBarsPane } from '../../mixer/bars/TrackBarsPane';
import { FileDropOverlay } from '../../score/FileDropOverlay';
import styles from './Workspace.module.css';

const scoreViewSettings = { core: { tracks: [0] } };

/** The workspace of the main window: the menu bar with the open tabs, then the dock with the score stage in its centre. */
export const Workspace = observer(function Workspace() {
  const root = useRootStore();
  const { projectTabs } = root;
  return (
    <main className={styles.main}>
      <TopMenuBar />
      <DockLayout>
        <div className={styles.workspace}>
          <div className={styles.scoreStage}>
            <ToastViewport toast={root.toast} />
            {root.panelFlags.isBarsViewActive && <TrackBarsPane />}
            <div className={styles.alphaTabHost} data-tab={projectTabs.activeTab?.label ?? ''}>
              <AlphaTabFull settings={scoreViewSettings} />
            </div>
            <FileDropOverlay />
          </div>
        </div>
      </DockLayout>
      <TrackModalsHost />
    </main>
  );
});

// The root component of every window. The main window goes from the boot splash to the
// welcome view and, once a score tab is open, to the workspace; other windows show their
// own single view.
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from './rootStoreContext';
import { cx } from '../components/classNames';
import { OfflineNotice } from './toasts/OfflineNotice';
import { ToastViewport } from './toasts/ToastViewport';
import { WelcomeSplash } from './welcome/WelcomeSplash';
import { Workspace } from './workspace/Workspace';
import { FloatingWindowRoute } from './floating/FloatingWindowRoute';
import { useSplashWindowSize } from './boot/useSplashWindowSize';
import type { AppPhase } from './boot/splashSizes';
import { useFileDrop } from '../score/useFileDrop';
import { useOpenLastProjectOnLaunch } from '../score/lastProjectLaunch';
import { useOpenScoreFromLaunch } from '../score/useOpenScoreFromLaunch';
import { useCloseGuard } from './unsaved/useCloseGuard';
import { useSessionEnd } from './autosave/useSessionEnd';
import { UnsavedChangesDialog } from './unsaved/UnsavedChangesDialog';
import { AutosaveRecoveryDialog } from './autosave/AutosaveRecoveryDialog';
import { useStartupUpdateCheck } from '../score/useStartupUpdateCheck';
import { UpdateDialog, UpdateSplashView } from './update/UpdateDialog';
import { TunerStandaloneRoot } from '../tuner/TunerStandaloneRoot';
import styles from './App.module.css';

export const App = observer(function App() {
  const root = useRootStore();
  const isMain = root.windowKind === 'main';
  const ready = root.bootstrap.isReady;
  const splash = !ready || root.projectTabs.tabs.length === 0;
  const phase: AppPhase = !splash ? 'workspace' : root.bootstrap.isBootUi && !root.update.isModalOpen ? 'boot' : 'welcome';
  useSplashWindowSize(isMain ? phase : undefined, root.update);
  const { t } = useTranslation();
  useFileDrop(root.fileDrop, root.projectTabs, root.userSettings, {
    enabled: isMain && ready,
    notices: {
      imported: () => root.toast.success(t('toast.success.fileImported')),
      importFailed: () => root.toast.error(t('toast.error.importFailed')),
    },
  });
  useStartupUpdateCheck(root.update, isMain, ready);
  useOpenLastProjectOnLaunch(root, isMain);
  useCloseGuard(root, isMain && ready);
  useSessionEnd(root, isMain);
  useOpenScoreFromLaunch(root.projectTabs, root.userSettings, isMain && ready, {
    onFailed: () => root.toast.error(t('toast.error.openFailed')),
  });
  if (root.windowKind === 'floating') return <FloatingWindowRoute />;
  if (!isMain) return <TunerStandaloneRoot />;
  return (
    <div className={cx(styles.app, splash && styles.appSplash)} data-phase={phase}>
      {ready && <OfflineNotice toast={root.toast} />}
      {splash ? (
        <>
          {ready && (
            <div className={styles.welcomeToastLayer}>
              <ToastViewport toast={root.toast} />
            </div>
          )}
          {ready && root.update.isModalOpen ? <UpdateSplashView /> : <WelcomeSplash />}
        </>
      ) : (
        <>
          <Workspace />
          <UnsavedChangesDialog />
          <UpdateDialog />
        </>
      )}
      {ready && <AutosaveRecoveryDialog />}
    </div>
  );
});

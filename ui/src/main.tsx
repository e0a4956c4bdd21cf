// Start of the bundle in every window: the version, the splash (main window) or the
// standalone look, the component tree, then the start-up sequence beside the first render.
import { StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { App } from './app/App';
import { queryClient, rootStore, RootStoreContext } from './app/rootStoreContext';
import { ThemeProvider } from './app/theme/ThemeProvider';
import { i18n } from './app/i18n/i18n';
import { loadAppVersion } from './app/info/appInfo';
import { currentWindowLabel } from './app/boot/windowKind';
import { markStandaloneWindow, showSplashWindow } from './app/boot/splashWindow';
import { runStartup } from './app/startup/runStartup';
import { applyLanguage, setLanguageInstance } from './settings';
import { getEngineMode } from './player/engineMode';
import { startTransportTelemetryFollower } from './player/transportFollower';
import { installPageFunctions } from './app/pageFunctions';
import { installAutosaveProbe } from './app/autosave/autosaveProbe';
import { installExportProbe } from './score/export/exportProbe';
import { startUsageAnalytics } from './app/analytics/usageAnalytics';

interface BootState {
  label: string;
  kind: string;
  version: string;
  language: string;
}

declare global {
  interface Window {
    /** Resolves when this window's start-up has ended; end-to-end tests wait for it. */
    velmorBoot?: Promise<BootState>;
  }
}

const version = loadAppVersion();
installPageFunctions();
installAutosaveProbe(rootStore.autosave);
setLanguageInstance(i18n);
const isMain = rootStore.windowKind === 'main';
if (isMain) {
  void showSplashWindow();
  installExportProbe(rootStore.projectTabs);
} else markStandaloneWindow();

const container = document.getElementById('root');
if (!container) throw new Error('index.html has no #root element');
createRoot(container).render(
  <StrictMode>
    <Suspense fallback={null}>
      <QueryClientProvider client={queryClient}>
        <RootStoreContext.Provider value={rootStore}>
          <ThemeProvider>
            <App />
          </ThemeProvider>
        </RootStoreContext.Provider>
      </QueryClientProvider>
    </Suspense>
  </StrictMode>,
);

window.velmorBoot = runStartup(rootStore, {
  isMain,
  // The tuner window speaks the tuner's own language, which its view sets.
  applyLanguage: rootStore.windowKind === 'tuner' ? () => undefined : applyLanguage,
  getEngineMode,
  startTransportTelemetryFollower,
}).then(async () => ({
  label: currentWindowLabel() ?? '',
  kind: rootStore.windowKind,
  version: await version,
  language: rootStore.userSettings.settings.language,
}));
if (isMain) startUsageAnalytics(rootStore.userSettings, window.velmorBoot);

// The usage report calls of the whole interface, over one page-wide `UsageAnalytics`. Callers never
// wait for them and none of them throws.
import { reaction } from 'mobx';
import { isDesktop } from '/native/core.js';
import { serviceAddresses } from '../../native/serviceAddresses';
import { openSettingsFile } from '../../settings/settingsFile';
import { fileFormatOfName, getAppBuild, getAppVersion, getLocale, getOsName, getOsVersion } from '../info/appInfo';
import { UsageAnalytics, type AhaKind } from './usageReports';

export const ANALYTICS_FILE = 'analytics.json';

const analytics = new UsageAnalytics({
  config: () => {
    const services = serviceAddresses();
    return { base: services.analytics, siteId: services.analyticsSiteId, hostName: services.analyticsHostName };
  },
  isDesktop,
  openFile: () => openSettingsFile(ANALYTICS_FILE, {}),
  fetch: (url, init) => fetch(url, init),
  now: () => new Date(),
  randomId: () => crypto.randomUUID(),
  language: () => (typeof navigator !== 'undefined' && navigator.language) || '',
  screen: () => (typeof screen !== 'undefined' ? `${screen.width}x${screen.height}` : '0x0'),
  appVersion: getAppVersion,
  appBuild: getAppBuild,
  osName: getOsName,
  osVersion: getOsVersion,
  locale: getLocale,
});

const quietly = (run: () => Promise<void>): void => {
  try {
    void run().catch(() => undefined);
  } catch {
    // Nothing of the reports may reach the caller.
  }
};

interface ConsentSource {
  isInitialized: boolean;
  settings: { cookiesEnabled: boolean };
}

/**
 * Starts the reports of the main window. The "Cookies" preference is the user's opt-out: until the
 * settings are read nothing is sent, and while it is off nothing is queued or sent.
 */
export function startUsageAnalytics(userSettings: ConsentSource, settingsSettled: Promise<unknown>): void {
  reaction(
    () => (userSettings.isInitialized ? userSettings.settings.cookiesEnabled : null),
    (enabled) => {
      if (enabled !== null) quietly(() => analytics.setConsent(enabled ? 'granted' : 'refused'));
    },
    { fireImmediately: true },
  );
  // Settings that could not be read leave the default, which is on.
  void settingsSettled.finally(() => {
    if (!userSettings.isInitialized) quietly(() => analytics.setConsent(userSettings.settings.cookiesEnabled ? 'granted' : 'refused'));
  });
  quietly(async () => analytics.start());
}

export function trackUsageEvent(name: string, properties: Record<string, unknown> = {}): void {
  quietly(() => analytics.track(name, properties));
}

export function trackUsageEventOnce(flag: string, name: string, properties: Record<string, unknown> = {}): void {
  quietly(() => analytics.trackOnce(flag, name, properties));
}

export function identifyUsage(): void {
  quietly(() => analytics.identify());
}

/** A score opened in a tab; without a file name it is a new empty tab. */
export function trackTabOpened(source: string, fileName?: string): void {
  const format = source === 'file_open' && !fileName ? 'empty' : fileFormatOfName(fileName);
  quietly(() => analytics.trackTabOpened(source, format));
}

export function markAhaSignal(kind: AhaKind): void {
  quietly(() => analytics.markAhaSignal(kind));
}

export function trackError(errorType: string, module: string, error?: unknown): void {
  quietly(() => analytics.trackError(errorType, module, error));
}

export function trackTechniqueApplied(toolId: string): void {
  quietly(() => analytics.trackTechniqueApplied(toolId));
}

export function flushUsageQueue(): Promise<void> {
  return analytics.flush().catch(() => undefined);
}

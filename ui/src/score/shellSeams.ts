import { prodLog } from '../native/frontendLog';
import { trackError, trackTabOpened, trackUsageEvent } from '../app/analytics/usageAnalytics';

// What the score side calls of the shell: usage events and the frontend log. Held in one record so
// tests can watch the calls.
export type TabOpenSource = 'file_open' | 'drag_drop' | 'recent' | 'library';

export interface ScoreShellServices {
  trackTabOpened(source: TabOpenSource, fileName?: string): void;
  trackErrorOccurred(errorType: string, module: string, error: unknown): void;
  sendAnalyticsEvent(name: string, data?: Record<string, unknown>): void;
  prodLog(message: string, ...values: unknown[]): void;
}

export interface ScoreUserSettings {
  recordLibraryFileOpened(path: string): Promise<void>;
}

let services: ScoreShellServices = {
  trackTabOpened: (source, fileName) => trackTabOpened(source, fileName),
  trackErrorOccurred: (errorType, module, error) => trackError(errorType, module, error),
  sendAnalyticsEvent: (name, data) => trackUsageEvent(name, data),
  prodLog: (message, ...values) => prodLog(message, ...values),
};

export function setScoreShellServices(next: Partial<ScoreShellServices>): void {
  services = { ...services, ...next };
}

export function shell(): ScoreShellServices {
  return services;
}

// What the score side calls of the shell (usage events, the frontend log, the user settings). The
// shell's own modules take these over when they are wired; until then the events go nowhere and
// the log goes to the console.
export interface ScoreShellServices {
  trackTabOpened(source: TabOpenSource, fileName?: string): Promise<void> | void;
  trackErrorOccurred(errorType: string, module: string, error: unknown): Promise<void> | void;
  sendAnalyticsEvent(name: string, data?: Record<string, unknown>): Promise<void> | void;
  prodLog(message: string, ...values: unknown[]): void;
}

export type TabOpenSource = 'file_open' | 'drag_drop' | 'recent' | 'library';

export interface ScoreUserSettings {
  recordLibraryFileOpened(path: string): Promise<void>;
}

let services: ScoreShellServices = {
  trackTabOpened: () => undefined,
  trackErrorOccurred: () => undefined,
  sendAnalyticsEvent: () => undefined,
  prodLog: (message, ...values) => console.info(message, ...values),
};

export function setScoreShellServices(next: Partial<ScoreShellServices>): void {
  services = { ...services, ...next };
}

export function shell(): ScoreShellServices {
  return services;
}

// Usage reports: every event goes to the queue in `analytics.json` first and is sent from there in
// batches, so reports survive an offline spell or a restart. No call throws.
import type { SettingsFileHandle } from '../../settings/settingsFile';
import { AnalyticsQueue, KeyChains, type QueueEntry } from './analyticsQueue';
import { sanitizeErrorMessage } from './sanitizeMessage';

export const BATCH_SIZE = 5;
export const FLUSH_INTERVAL_MS = 30_000;

export interface AnalyticsConfig {
  base: string;
  siteId: string;
  hostName: string;
}

export interface AnalyticsEnvironment {
  config: () => AnalyticsConfig;
  isDesktop: () => boolean;
  openFile: () => Promise<SettingsFileHandle>;
  fetch: (url: string, init: RequestInit) => Promise<{ ok: boolean }>;
  now: () => Date;
  randomId: () => string;
  language: () => string;
  screen: () => string;
  appVersion: () => string;
  appBuild: () => string;
  osName: () => string;
  osVersion: () => string;
  locale: () => string;
}

export type AhaKind = 'speed' | 'loop' | 'vst';

interface AhaSignals {
  tabOpened: boolean;
  speedChanged: boolean;
  loopEnabled: boolean;
  vstUsed: boolean;
}

interface Identity {
  installSource: string;
  firstSeenAt: string;
}

const AHA_SIGNAL: Record<AhaKind, keyof AhaSignals> = { speed: 'speedChanged', loop: 'loopEnabled', vst: 'vstUsed' };
// The trigger named when several signals are set: the first in this order.
const AHA_TRIGGERS: ReadonlyArray<[keyof AhaSignals, AhaKind]> = [
  ['speedChanged', 'speed'],
  ['loopEnabled', 'loop'],
  ['vstUsed', 'vst'],
];

export const TRACKED_TECHNIQUES = new Set([
  'bend', 'hammerPullOff', 'slideLegato', 'slideShift', 'slideUp', 'slideDown', 'palmMute', 'trill', 'tremolo',
  'tremoloBar', 'staccato', 'lightVibrato', 'deepVibrato', 'deadNote', 'letRing', 'naturalHarmonic',
  'artificialHarmonic', 'tap', 'slap', 'pop', 'ghostNote', 'accent', 'arpeggioUp', 'arpeggioDown', 'downstroke',
  'upstroke',
]);

export const snakeCase = (id: string) => id.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toLowerCase();

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

/** Whether reports may be made: 'unknown' until the user's settings are read. */
export type AnalyticsConsent = 'unknown' | 'granted' | 'refused';

export class UsageAnalytics {
  private file: Promise<SettingsFileHandle> | null = null;
  private readonly chains = new KeyChains();
  private readonly queue: AnalyticsQueue;
  private deviceId: string | null = null;
  private deviceLookup: Promise<string> | null = null;
  private identity: Promise<Identity> | null = null;
  private signals: Promise<AhaSignals> | null = null;
  private flushing = false;
  private started = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private consent: AnalyticsConsent = 'unknown';

  constructor(private readonly env: AnalyticsEnvironment) {
    this.queue = new AnalyticsQueue(() => this.handle(), this.chains);
  }

  /** Configured, inside the desktop application and not refused by the user. */
  isActive(): boolean {
    const { base, siteId } = this.env.config();
    return base !== '' && siteId !== '' && this.env.isDesktop() && this.consent !== 'refused';
  }

  private handle(): Promise<SettingsFileHandle> {
    if (!this.file) {
      this.file = this.env.openFile();
      // A failed open is tried again by the next use.
      this.file.catch(() => {
        this.file = null;
      });
    }
    return this.file;
  }

  private async readKey(key: string): Promise<unknown> {
    return (await this.handle()).get(key);
  }

  private async writeKey(key: string, value: unknown): Promise<void> {
    const handle = await this.handle();
    await handle.set(key, value);
    await handle.save();
  }

  /**
   * The user's choice about usage reports. Refusing empties the queue; granting sends what
   * waited while the choice was not yet known.
   */
  setConsent(consent: Exclude<AnalyticsConsent, 'unknown'>): Promise<void> {
    const before = this.consent;
    this.consent = consent;
    if (!this.env.isDesktop() || !this.env.config().base || !this.env.config().siteId) return Promise.resolve();
    if (consent === 'refused') return this.queue.clear().catch(() => undefined);
    if (before !== 'granted') return this.flush();
    return Promise.resolve();
  }

  start(): void {
    if (!this.isActive() || this.started) return;
    this.started = true;
    void this.startSequence().catch(() => undefined);
    if (!this.timer) this.timer = setInterval(() => void this.flush(), FLUSH_INTERVAL_MS);
    if (typeof window !== 'undefined') window.addEventListener('online', () => void this.flush());
  }

  /** Stops the timer; for tests and the page going away. */
  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private async startSequence(): Promise<void> {
    await this.getDeviceId();
    const identity = await this.loadIdentity();
    await this.identify();
    await this.trackOnce('app_installed', 'app_installed', {
      install_source: identity.installSource,
      app_version: this.env.appVersion(),
      os: this.env.osName(),
      os_version: this.env.osVersion(),
      locale: this.env.locale(),
    });
    await this.flush();
  }

  getDeviceId(): Promise<string> {
    if (this.deviceId) return Promise.resolve(this.deviceId);
    if (!this.deviceLookup) {
      this.deviceLookup = (async () => {
        try {
          const stored = await this.readKey('deviceId');
          if (nonEmpty(stored)) return (this.deviceId = stored);
          const made = this.env.randomId();
          await this.writeKey('deviceId', made);
          return (this.deviceId = made);
        } catch {
          return 'unknown';
        } finally {
          this.deviceLookup = null;
        }
      })();
    }
    return this.deviceLookup;
  }

  private loadIdentity(): Promise<Identity> {
    if (!this.identity) {
      this.identity = this.chains.run('identity', async () => {
        const now = this.env.now().toISOString();
        let stored: unknown;
        try {
          stored = await this.readKey('identity');
        } catch {
          return { installSource: 'unknown', firstSeenAt: now };
        }
        const record = stored !== null && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
        const identity: Identity = {
          installSource: nonEmpty(record.installSource) ? record.installSource : 'unknown',
          firstSeenAt: nonEmpty(record.firstSeenAt) ? record.firstSeenAt : now,
        };
        if (!nonEmpty(record.firstSeenAt)) await this.writeKey('identity', identity).catch(() => undefined);
        return identity;
      });
    }
    return this.identity;
  }

  private async basePayload(url: string): Promise<Record<string, unknown>> {
    const { siteId, hostName } = this.env.config();
    return { website: siteId, hostname: hostName, url, language: this.env.language(), screen: this.env.screen() };
  }

  private async eventPayload(name: string, properties: Record<string, unknown>): Promise<Record<string, unknown>> {
    const base = await this.basePayload(`/${name}`);
    return {
      ...base,
      name,
      title: name,
      id: await this.getDeviceId(),
      data: { ...properties, appVersion: this.env.appVersion(), appBuild: this.env.appBuild(), os: this.env.osName() },
    };
  }

  private async enqueue(entry: QueueEntry): Promise<void> {
    // The choice may have changed while the payload was built.
    if (!this.isActive()) return;
    await this.queue.append(entry).catch(() => undefined);
    if (this.consent === 'granted') await this.flush();
  }

  async track(name: string, properties: Record<string, unknown> = {}): Promise<void> {
    if (!this.isActive()) return;
    try {
      await this.enqueue({ type: 'event', payload: await this.eventPayload(name, properties) });
    } catch {
      // Reports never disturb the caller.
    }
  }

  async identify(): Promise<void> {
    if (!this.isActive()) return;
    try {
      const identity = await this.loadIdentity();
      const payload = {
        ...(await this.basePayload('/')),
        id: await this.getDeviceId(),
        data: {
          installSource: identity.installSource,
          firstSeenAt: identity.firstSeenAt,
          appVersion: this.env.appVersion(),
          os: this.env.osName(),
        },
      };
      await this.enqueue({ type: 'identify', payload });
    } catch {
      // As above.
    }
  }

  /** Sets the flag and reports whether this was the first time. */
  private markOnce(flag: string): Promise<boolean> {
    return this.chains.run('onceFlags', async () => {
      let flags: Record<string, unknown> = {};
      try {
        const stored = await this.readKey('onceFlags');
        if (stored !== null && typeof stored === 'object') flags = stored as Record<string, unknown>;
      } catch {
        // No flags readable: count it as the first time.
      }
      if (flags[flag] === true) return false;
      await this.writeKey('onceFlags', { ...flags, [flag]: true }).catch(() => undefined);
      return true;
    });
  }

  async trackOnce(flag: string, name: string, properties: Record<string, unknown> = {}): Promise<void> {
    if (!this.isActive()) return;
    try {
      if (await this.markOnce(flag)) await this.track(name, properties);
    } catch {
      // As above.
    }
  }

  async trackTabOpened(source: string, fileFormat: string): Promise<void> {
    if (!this.isActive()) return;
    await this.track('tab_opened', { source, file_format: fileFormat });
    try {
      const identity = await this.loadIdentity();
      const since = Date.parse(identity.firstSeenAt);
      const properties = Number.isFinite(since)
        ? { seconds_since_install: Math.max(0, Math.floor((this.env.now().getTime() - since) / 1000)) }
        : {};
      await this.trackOnce('first_tab_opened', 'first_tab_opened', properties);
    } catch {
      // As above.
    }
    await this.recordSignal('tabOpened');
  }

  private loadSignals(): Promise<AhaSignals> {
    if (!this.signals) {
      this.signals = this.chains.run('ahaSignals', async () => {
        const none: AhaSignals = { tabOpened: false, speedChanged: false, loopEnabled: false, vstUsed: false };
        try {
          const stored = await this.readKey('ahaSignals');
          const record = stored !== null && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
          for (const key of Object.keys(none) as Array<keyof AhaSignals>) none[key] = record[key] === true;
        } catch {
          // All false.
        }
        return none;
      });
    }
    return this.signals;
  }

  private async recordSignal(signal: keyof AhaSignals): Promise<void> {
    try {
      const signals = await this.loadSignals();
      if (!signals[signal]) {
        signals[signal] = true;
        await this.chains.run('ahaSignals', () => this.writeKey('ahaSignals', { ...signals })).catch(() => undefined);
      }
      if (!signals.tabOpened) return;
      const trigger = AHA_TRIGGERS.find(([key]) => signals[key]);
      if (trigger) await this.trackOnce('aha_moment_reached', 'aha_moment_reached', { trigger_action: trigger[1] });
    } catch {
      // As above.
    }
  }

  async markAhaSignal(kind: AhaKind): Promise<void> {
    if (!this.isActive() || !(kind in AHA_SIGNAL)) return;
    await this.recordSignal(AHA_SIGNAL[kind]);
  }

  async trackError(errorType: string, module: string, error: unknown): Promise<void> {
    await this.track('error_occurred', { error_type: errorType, module, message: sanitizeErrorMessage(error) });
  }

  async trackTechniqueApplied(toolId: string): Promise<void> {
    if (!TRACKED_TECHNIQUES.has(toolId)) return;
    await this.track('technique_applied', { technique_type: snakeCase(toolId) });
  }

  private async send(entry: QueueEntry): Promise<boolean> {
    try {
      const response = await this.env.fetch(`${this.env.config().base}/api/send`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ type: entry.type, payload: entry.payload }),
      });
      return response.ok;
    } catch {
      return false;
    }
  }

  async flush(): Promise<void> {
    if (!this.isActive() || this.consent !== 'granted' || this.flushing) return;
    this.flushing = true;
    try {
      const entries = await this.queue.take();
      const kept: QueueEntry[] = [];
      for (let start = 0; start < entries.length; start += BATCH_SIZE) {
        // Opted out while an earlier batch was on its way: the rest is never sent.
        if (this.consent !== 'granted') break;
        const batch = entries.slice(start, start + BATCH_SIZE);
        const delivered = await Promise.all(batch.map((entry) => this.send(entry)));
        kept.push(...batch.filter((_, i) => !delivered[i]));
        if (!delivered.some(Boolean)) {
          // The endpoint is away: one batch of requests per flush is enough to learn it.
          kept.push(...entries.slice(start + BATCH_SIZE));
          break;
        }
      }
      // Opted out meanwhile: what was taken is not put back.
      if (this.consent === 'granted') await this.queue.putBack(kept);
    } catch {
      // The store failed; what is left in it goes with the next flush.
    } finally {
      this.flushing = false;
    }
  }
}

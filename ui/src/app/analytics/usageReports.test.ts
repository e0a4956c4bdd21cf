import { describe, expect, it, vi } from 'vitest';
import type { SettingsFileHandle } from '../../settings/settingsFile';
import { QUEUE_LIMIT, normalizeQueue, type QueueEntry } from './analyticsQueue';
import { sanitizeErrorMessage } from './sanitizeMessage';
import { UsageAnalytics, type AnalyticsEnvironment } from './usageReports';

class MemoryFile implements SettingsFileHandle {
  saved: Record<string, unknown> = {};
  private values: Record<string, unknown>;
  constructor(initial: Record<string, unknown> = {}) {
    this.values = structuredClone(initial);
  }
  async get(key: string) {
    return structuredClone(this.values[key]);
  }
  async set(key: string, value: unknown) {
    this.values[key] = structuredClone(value);
  }
  async save() {
    this.saved = structuredClone(this.values);
  }
}

interface Sent {
  type: string;
  name: unknown;
  payload: Record<string, unknown>;
}

/** An endpoint whose answer per request the test decides; requests wait until released when held. */
class Endpoint {
  sent: Sent[] = [];
  requests = 0;
  answer: (body: Sent, index: number) => boolean = () => true;
  private held: Array<() => void> | null = null;
  hold() {
    this.held = [];
  }
  release() {
    const waiting = this.held ?? [];
    this.held = null;
    waiting.forEach((go) => go());
  }
  fetch = async (_url: string, init: RequestInit) => {
    const index = this.requests++;
    if (this.held) await new Promise<void>((go) => this.held?.push(go));
    const body = JSON.parse(String(init.body)) as { type: string; payload: Record<string, unknown> };
    const sent = { type: body.type, name: body.payload.name, payload: body.payload };
    const ok = this.answer(sent, index);
    if (ok) this.sent.push(sent);
    return { ok };
  };
}

function setup(options: { file?: MemoryFile; config?: Partial<AnalyticsEnvironment['config'] extends () => infer C ? C : never>; desktop?: boolean } = {}) {
  const file = options.file ?? new MemoryFile();
  const endpoint = new Endpoint();
  let ids = 0;
  const analytics = new UsageAnalytics({
    config: () => ({ base: 'https://stats.example', siteId: '0b4a1c9e-2f6d-4e8a-9b1c-3d5e7f9a1b2c', hostName: 'app.velmor', ...options.config }),
    isDesktop: () => options.desktop ?? true,
    openFile: async () => file,
    fetch: endpoint.fetch,
    now: () => new Date('2026-03-05T10:00:00.000Z'),
    randomId: () => `device-${++ids}`,
    language: () => 'en-GB',
    screen: () => '1920x1080',
    appVersion: () => '0.1.5',
    appBuild: () => '0022',
    osName: () => 'Linux',
    osVersion: () => 'unknown',
    locale: () => 'en-GB',
  });
  return { analytics, file, endpoint };
}

const names = (entries: unknown) => normalizeQueue(entries).map((e) => e.payload.name);
const stored = (n: number, from = 0): QueueEntry[] =>
  Array.from({ length: n }, (_, i) => ({ type: 'event', payload: { name: `e${from + i}` } }));

describe('UsageAnalytics', () => {
  it('builds the event payload with the application fields winning over the properties', async () => {
    const { analytics, endpoint } = setup();
    await analytics.setConsent('granted');
    await analytics.track('tab_played', { track_count: 3, os: 'mine', appVersion: 'x' });
    expect(endpoint.sent).toHaveLength(1);
    const { payload } = endpoint.sent[0];
    expect(Object.keys(payload)).toEqual(['website', 'hostname', 'url', 'language', 'screen', 'name', 'title', 'id', 'data']);
    expect(payload).toMatchObject({ url: '/tab_played', title: 'tab_played', id: 'device-1', language: 'en-GB', screen: '1920x1080' });
    expect(payload.data).toEqual({ track_count: 3, os: 'Linux', appVersion: '0.1.5', appBuild: '0022' });
  });

  it.each([
    { case: 'outside the desktop', desktop: false, config: {} },
    { case: 'without a base address', desktop: true, config: { base: '' } },
    { case: 'without a site id', desktop: true, config: { siteId: '' } },
  ])('stays inert $case', async ({ desktop, config }) => {
    const { analytics, file, endpoint } = setup({ desktop, config });
    await analytics.setConsent('granted');
    analytics.start();
    await analytics.track('loop_enabled');
    await analytics.trackTabOpened('file_open', 'empty');
    expect(endpoint.requests).toBe(0);
    expect(file.saved).toEqual({});
  });

  it('queues nothing while the user opts out, empties the queue on opting out, and waits for the choice', async () => {
    const { analytics, file, endpoint } = setup({ file: new MemoryFile({ queue: stored(3) }) });
    await analytics.track('before_choice');
    expect(endpoint.requests).toBe(0);
    expect(names(file.saved.queue)).toEqual(['e0', 'e1', 'e2', 'before_choice']);
    await analytics.setConsent('refused');
    expect(file.saved.queue).toEqual([]);
    await analytics.track('speed_changed', { value: 1.5 });
    expect(file.saved.queue).toEqual([]);
    await analytics.setConsent('granted');
    await analytics.track('loop_enabled');
    expect(endpoint.sent.map((s) => s.name)).toEqual(['loop_enabled']);
  });

  it('keeps the newest 500 entries', async () => {
    const { analytics, file } = setup({ file: new MemoryFile({ queue: stored(QUEUE_LIMIT) }) });
    await analytics.track('newest');
    const queue = names(file.saved.queue);
    expect(queue).toHaveLength(QUEUE_LIMIT);
    expect(queue[0]).toBe('e1');
    expect(queue.at(-1)).toBe('newest');
  });

  it('tries one batch of five against an endpoint that is down and keeps all twelve in order', async () => {
    const { analytics, file, endpoint } = setup({ file: new MemoryFile({ queue: stored(12) }) });
    endpoint.answer = () => false;
    await analytics.setConsent('granted');
    expect(endpoint.requests).toBe(5);
    expect(names(file.saved.queue)).toEqual(stored(12).map((e) => e.payload.name));
  });

  it('puts back what a partly failed batch kept in front of entries queued meanwhile', async () => {
    const { analytics, file, endpoint } = setup({ file: new MemoryFile({ queue: stored(8) }) });
    endpoint.answer = (sent) => sent.name !== 'e6';
    endpoint.hold();
    const flushing = analytics.setConsent('granted');
    await new Promise((go) => setTimeout(go, 0));
    await analytics.track('meanwhile'); // queued while the flush runs: not sent by it
    endpoint.release();
    await new Promise((go) => setTimeout(go, 0));
    endpoint.release();
    await flushing;
    expect(endpoint.sent.map((s) => s.name)).toEqual(['e0', 'e1', 'e2', 'e3', 'e4', 'e5', 'e7']);
    expect(names(file.saved.queue)).toEqual(['e6', 'meanwhile']);
    endpoint.answer = () => true;
    await analytics.flush();
    expect(endpoint.sent.map((s) => s.name).slice(-2)).toEqual(['e6', 'meanwhile']);
  });

  it('sends no further batch of a running flush once the user opts out, and keeps none of it', async () => {
    const { analytics, file, endpoint } = setup({ file: new MemoryFile({ queue: stored(12) }) });
    endpoint.hold();
    const flushing = analytics.setConsent('granted');
    await new Promise((go) => setTimeout(go, 0));
    await analytics.setConsent('refused');
    endpoint.release();
    await flushing;
    expect(endpoint.requests).toBe(5);
    expect(file.saved.queue).toEqual([]);
  });

  it('sends a stored bare object as an event with that payload', async () => {
    const { analytics, endpoint } = setup({ file: new MemoryFile({ queue: [{ name: 'legacy', url: '/legacy' }, 7, null] }) });
    await analytics.setConsent('granted');
    expect(endpoint.sent).toEqual([{ type: 'event', name: 'legacy', payload: { name: 'legacy', url: '/legacy' } }]);
  });

  it('sends the once events once per installation and the aha moment on the first success after a tab', async () => {
    const file = new MemoryFile();
    for (let start = 0; start < 2; start++) {
      const { analytics, endpoint } = setup({ file });
      await analytics.setConsent('granted');
      analytics.start();
      analytics.stop();
      // The start's own reports go out first.
      const started = start === 0 ? ['identify', 'app_installed'] : ['identify'];
      await vi.waitFor(() => expect(endpoint.sent.map((s) => s.name ?? s.type)).toEqual(started));
      await analytics.trackTabOpened('recent', 'gp');
      await analytics.markAhaSignal('speed');
      await analytics.markAhaSignal('loop');
      const sent = endpoint.sent.map((s) => s.name ?? s.type);
      expect(sent).toEqual(
        start === 0
          ? ['identify', 'app_installed', 'tab_opened', 'first_tab_opened', 'aha_moment_reached']
          : ['identify', 'tab_opened'],
      );
      if (start === 0) {
        expect(endpoint.sent.find((s) => s.name === 'aha_moment_reached')?.payload.data).toMatchObject({ trigger_action: 'speed' });
        expect(endpoint.sent.find((s) => s.name === 'first_tab_opened')?.payload.data).toMatchObject({ seconds_since_install: 0 });
      }
    }
    expect(file.saved.deviceId).toBe('device-1');
  });

  it('sends techniques of the palette in snake case and nothing for other tools', async () => {
    const { analytics, endpoint } = setup();
    await analytics.setConsent('granted');
    await analytics.trackTechniqueApplied('hammerPullOff');
    await analytics.trackTechniqueApplied('eraser');
    expect(endpoint.sent.map((s) => s.payload.data)).toEqual([expect.objectContaining({ technique_type: 'hammer_pull_off' })]);
  });

  it('never throws when the store fails', async () => {
    const broken: SettingsFileHandle = {
      get: () => Promise.reject(new Error('gone')),
      set: () => Promise.reject(new Error('gone')),
      save: () => Promise.reject(new Error('gone')),
    };
    const { analytics } = setup({ file: broken as MemoryFile });
    await analytics.setConsent('granted');
    await expect(analytics.track('loop_enabled')).resolves.toBeUndefined();
    await expect(analytics.trackTabOpened('file_open', 'empty')).resolves.toBeUndefined();
    await expect(analytics.getDeviceId()).resolves.toBe('unknown');
  });
});

describe('sanitizeErrorMessage', () => {
  it.each([
    ['Cannot open C:\\Users\\ann\\song.gp now', 'Cannot open [path] now'],
    ['GET https://api.example.com/v1/users/7?q=1 failed', 'GET https://api.example.com/[path] failed'],
    ['see file:///home/ann/a.gp', 'see [path]'],
    ['share \\\\server\\music\\a.gp', 'share [path]'],
    ['in ~/scores/a.gp', 'in [path]'],
    ['read /home/ann/a.gp: denied', 'read [path] denied'],
    ['ratio 3/4/5 and /tmp', 'ratio 3/4/5 and /tmp'],
    ['mail ann.lee+x@mail.example.org', 'mail [email]'],
    [null, 'unknown'],
    [new Error('plain'), 'plain'],
    ['x'.repeat(200), 'x'.repeat(80)],
  ])('%s', (input, expected) => {
    expect(sanitizeErrorMessage(input)).toBe(expected);
  });
});

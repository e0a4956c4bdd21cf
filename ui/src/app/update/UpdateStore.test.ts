import { describe, expect, it } from 'vitest';
import type { DownloadEvent, UpdateHandle } from '../../native/updater';
import { featureLines, normalizeBuild } from './updateFeed';
import { DISMISSED_VERSION_KEY, PENDING_COMPLETED_KEY, parseUpdateOutcome, UpdateStore, type UpdateStoreDeps } from './UpdateStore';

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

/** An update handle whose download the test plays event by event. */
class ScriptedUpdate implements UpdateHandle {
  body: string | null;
  rawJson: Record<string, unknown>;
  downloads = 0;
  installs = 0;
  installError: Error | null = null;
  private emit: ((event: DownloadEvent) => void) | null = null;
  private end: { resolve: () => void; reject: (e: Error) => void } | null = null;

  constructor(readonly version: string, raw: Record<string, unknown> = {}, body: string | null = null) {
    this.rawJson = raw;
    this.body = body;
  }

  download(onEvent: (event: DownloadEvent) => void = () => undefined) {
    this.downloads++;
    this.emit = onEvent;
    return new Promise<void>((resolve, reject) => (this.end = { resolve, reject }));
  }
  play(...events: DownloadEvent[]) {
    events.forEach((e) => this.emit?.(e));
  }
  finish() {
    this.play({ event: 'Finished' });
    this.end?.resolve();
  }
  fail(message: string) {
    this.end?.reject(new Error(message));
  }
  async install() {
    this.installs++;
    if (this.installError) throw this.installError;
  }
}

function setup(
  offers: Array<UpdateHandle | null | Error>,
  options: { local?: MemoryStorage; running?: string; outcome?: string | null } = {},
) {
  const session = new MemoryStorage();
  const local = options.local ?? new MemoryStorage();
  const logs: string[] = [];
  let checks = 0;
  let relaunches = 0;
  const deps: UpdateStoreDeps = {
    isDesktop: () => true,
    check: async () => {
      const offer = offers[Math.min(checks++, offers.length - 1)];
      if (offer instanceof Error) throw offer;
      return offer;
    },
    relaunch: async () => {
      relaunches++;
    },
    runningVersion: async () => options.running ?? '0.1.5',
    updateOutcome: async () => parseUpdateOutcome(options.outcome ?? null),
    session: () => session,
    local: () => local,
    prodLog: (message) => logs.push(message),
  };
  const store = new UpdateStore(deps);
  return { store, session, local, logs, checks: () => checks, relaunches: () => relaunches };
}

const tick = () => new Promise((go) => setTimeout(go, 0));

describe('update feed entries', () => {
  it.each([
    [22, '0022'],
    ['b7', 'b7'],
    ['', null],
    [' 7 ', '0007'],
    [-1, null],
    [12345, '12345'],
    [3.9, '0003'],
    [Number.NaN, null],
    [null, null],
  ])('build %j gives %j', (build, expected) => {
    expect(normalizeBuild(build)).toBe(expected);
  });

  it.each([
    { raw: {}, notes: '• Faster start\r\n- Cleaner mixer\n\n*', lines: ['Faster start', 'Cleaner mixer'] },
    { raw: { features: [' Tuner ', '', 3, 'Loops'] }, notes: '• ignored', lines: ['Tuner', 'Loops'] },
    { raw: { notes: 'From the feed' }, notes: null, lines: ['From the feed'] },
    { raw: {}, notes: null, lines: [] },
  ])('feature lines of $raw and $notes', ({ raw, notes, lines }) => {
    expect(featureLines(raw, notes)).toEqual(lines);
  });
});

describe('UpdateStore', () => {
  it('offers the update with its build and installs it after the background download', async () => {
    const offer = new ScriptedUpdate('0.1.6', { build: 23, features: ['Tuner', 'Loops'] });
    const { store, local } = setup([offer]);
    const startup = store.checkOnStartup();
    expect(store.startupCheckPending).toBe(true);
    void store.revealAfterBoot();
    expect(store.phase).toBe('checking');
    await startup;
    expect(store.startupCheckPending).toBe(false);
    expect(store.phase).toBe('available');
    expect(store.availableVersionLabel).toBe('0.1.6 (Build 0023)');
    expect(offer.downloads).toBe(1); // in the background

    const install = store.installUpdate();
    expect(store.phase).toBe('updating');
    offer.play({ event: 'Started', data: { contentLength: 200 } }, { event: 'Progress', data: { chunkLength: 50 } });
    expect(store.progress).toBe(25); // the running download shows its progress from now on
    offer.finish();
    await install;
    expect(offer.downloads).toBe(1);
    expect(offer.installs).toBe(1);
    expect(store.phase).toBe('installed');
    expect(JSON.parse(local.getItem(PENDING_COMPLETED_KEY) ?? 'null')).toEqual({ version: '0.1.6', build: '0023' });
  });

  it('keeps the bar at its minimum without a known total until the download finishes', async () => {
    const offer = new ScriptedUpdate('0.1.6');
    const { store } = setup([offer]);
    await store.checkForUpdates({ manual: false });
    const install = store.installUpdate();
    offer.play({ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 4096 } });
    expect(store.progress).toBe(0);
    offer.finish();
    await install;
    expect(store.progress).toBe(100);
  });

  it('stays closed for a postponed version until a manual check offers it again', async () => {
    const offer = new ScriptedUpdate('0.1.6');
    const { store, session } = setup([offer]);
    await store.checkForUpdates();
    store.dismiss();
    expect(session.getItem(DISMISSED_VERSION_KEY)).toBe('0.1.6');
    await store.checkForUpdates();
    expect(store.phase).toBe('closed');
    await store.checkForUpdates({ manual: true });
    expect(store.phase).toBe('available');
    expect(session.getItem(DISMISSED_VERSION_KEY)).toBeNull();
  });

  it.each([
    { manual: true, phase: 'upToDate', offer: null, message: null },
    { manual: false, phase: 'closed', offer: null, message: null },
    { manual: true, phase: 'error', offer: new Error('update check failed: host unreachable'), message: 'update check failed: host unreachable' },
    { manual: false, phase: 'closed', offer: new Error('down'), message: 'down' },
    { manual: true, phase: 'error', offer: new Error(''), message: 'Update check failed' },
  ])('a $phase check (manual $manual)', async ({ manual, phase, offer, message }) => {
    const { store } = setup([offer]);
    await store.checkForUpdates({ manual });
    expect(store.phase).toBe(phase);
    expect(store.errorMessage).toBe(message);
  });

  it('drops the record and shows the error when the package fails its check', async () => {
    const offer = new ScriptedUpdate('0.1.6', { build: 'b7' });
    const { store, local, logs } = setup([offer]);
    await store.checkForUpdates();
    offer.installError = new Error('update signature verification failed: bad signature');
    const install = store.installUpdate();
    offer.finish();
    await install;
    expect(store.phase).toBe('error');
    expect(store.errorMessage).toBe('update signature verification failed: bad signature');
    expect(local.getItem(PENDING_COMPLETED_KEY)).toBeNull();
    expect(logs).toContain('update install failed');
  });

  it('a failed background download is logged and "Update now" downloads again with progress', async () => {
    const offer = new ScriptedUpdate('0.1.6');
    const { store, logs } = setup([offer]);
    await store.checkForUpdates({ downloadInBackground: true });
    offer.fail('connection reset');
    await tick();
    expect(logs).toEqual(['update background download failed']);
    expect(store.phase).toBe('available');
    const install = store.installUpdate();
    expect(offer.downloads).toBe(2);
    offer.finish();
    await install;
    expect(store.phase).toBe('installed');
  });

  const rolledBack = JSON.stringify({ version: '0.1.6', reason: 'velmor 0.1.6 ended before its window came up (signal 11)' });
  it.each([
    { running: '0.1.6', outcome: null, phase: 'completedRestarted', logged: [] as string[], reason: null },
    // A rolled-back update's outcome names it: the view says so, with the reason.
    { running: '0.1.6', outcome: rolledBack, phase: 'completedRestarted', logged: [] as string[], reason: null },
    { running: '0.1.5', outcome: null, phase: 'closed', logged: ['update not applied'], reason: null },
    { running: '0.1.5', outcome: rolledBack, phase: 'rolledBack', logged: ['update not applied'], reason: 'velmor 0.1.6 ended before its window came up (signal 11)' },
    // An outcome of another version, or a malformed one, is not this update's.
    { running: '0.1.5', outcome: JSON.stringify({ version: '0.1.4', reason: 'old' }), phase: 'closed', logged: ['update not applied'], reason: null },
    { running: '0.1.5', outcome: '{"version":"0.1.6"', phase: 'closed', logged: ['update not applied'], reason: null },
  ])('after a restart running $running (outcome $outcome)', async ({ running, outcome, phase, logged, reason }) => {
    const local = new MemoryStorage();
    local.setItem(PENDING_COMPLETED_KEY, JSON.stringify({ version: ' 0.1.6 ', build: '0023' }));
    const { store, checks, logs } = setup([new ScriptedUpdate('0.1.6')], { local, running, outcome });
    expect(store.hasQueuedCompleted).toBe(true);
    await store.checkOnStartup();
    await store.revealAfterBoot();
    expect(checks()).toBe(0);
    expect(store.phase).toBe(phase);
    expect(logs).toEqual(logged);
    if (reason) expect(store.errorMessage).toBe(reason);
    // An update not applied leaves no record behind; a completed one keeps it until its view closes.
    expect(local.getItem(PENDING_COMPLETED_KEY) === null).toBe(phase !== 'completedRestarted');
    if (phase === 'rolledBack') {
      expect(store.availableVersionLabel).toBe('0.1.6 (Build 0023)');
      store.requestClose();
      expect(store.phase).toBe('closed');
    }
    if (phase === 'completedRestarted') {
      expect(store.availableVersionLabel).toBe('0.1.6 (Build 0023)');
      store.requestClose();
      expect(store.phase).toBe('closed');
      expect(local.getItem(PENDING_COMPLETED_KEY)).toBeNull();
    }
  });

  it('relaunches from the completed view and ignores closing while busy', async () => {
    const offer = new ScriptedUpdate('0.1.6');
    const { store, relaunches } = setup([offer]);
    await store.checkForUpdates();
    const install = store.installUpdate();
    store.requestClose();
    expect(store.phase).toBe('updating');
    offer.finish();
    await install;
    store.requestClose();
    await tick();
    expect(relaunches()).toBe(1);
  });
});

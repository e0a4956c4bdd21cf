import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { RootStore } from '../RootStore';
import { RootStoreContext } from '../rootStoreContext';
import { AudioConfigStore, UserSettingsStore } from '../../settings';
import { FakeSettingsFiles } from '../../settings/testing/FakeSettingsFiles';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { FakeScoreApi, exampleGp7Bytes } from '../../score/testing/fakeScoreApi';
import type { ScoreViewApi } from '../../score/scoreView';
import { useRealLocales } from '../i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';
import { useCloseGuard } from './useCloseGuard';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
const SCORE_BYTES = exampleGp7Bytes();
const bridge = new RecordedBridge().install();
beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

// The desktop as the quit flow meets it: three windows, file writes, and a save dialog the test
// answers (null dismisses it).
let saveAnswers: Array<string | null | Promise<string | null>> = [];
const written: string[] = [];
beforeEach(() => {
  bridge.reset();
  written.length = 0;
  saveAnswers = [];
  bridge
    .on('window:get_all_windows', () => ['main', 'floating-trackList', 'tuner'])
    .on('window:close', (args) => {
      if (args.label === 'tuner') throw new Error('window is gone');
      return null;
    })
    .on('window:destroy', () => null)
    .on('fs:write_file', (args) => void written.push(String(args.path)))
    .on('fs:write_text_file', () => null)
    .on('dialog:save', () => saveAnswers.shift() ?? null);
});
afterEach(() => vi.restoreAllMocks());

function setup(settings: Record<string, unknown> = {}) {
  const files = new FakeSettingsFiles({ 'user-settings.json': { settings } });
  const root = new RootStore({
    windowKind: 'main',
    userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
    audioConfig: new AudioConfigStore({ openFile: files.open }),
    openAutosaveFile: files.open,
  });
  const api = new FakeScoreApi();
  root.projectTabs.bindTabApi(api as unknown as ScoreViewApi);
  const open = (path: string, dirty = true) => {
    root.projectTabs.addBufferTab(SCORE_BYTES.slice(), path.split('/').pop()!, path);
    if (dirty) root.projectTabs.markActiveTabDirty();
    return root.projectTabs.activeTabId!;
  };
  const autosaveFile = () => files.stored('autosave.json', 'autosave');
  return { root, open, autosaveFile };
}

const windowCalls = () =>
  bridge.calls.filter((c) => c.command === 'window:close' || c.command === 'window:destroy').map((c) => `${c.command}:${String(c.args.label ?? 'this')}`);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('whether closing asks first', () => {
  it.each([
    { confirm: true, dirty: false, what: 'tab', asks: false },
    { confirm: true, dirty: true, what: 'tab', asks: true },
    { confirm: false, dirty: true, what: 'tab', asks: false },
    { confirm: false, dirty: false, what: 'tab', asks: false },
    { confirm: true, dirty: false, what: 'app', asks: false },
    { confirm: true, dirty: true, what: 'app', asks: true },
    { confirm: false, dirty: true, what: 'app', asks: false },
    { confirm: false, dirty: false, what: 'app', asks: false },
  ])('confirmation $confirm, dirty $dirty, closing the $what: asks $asks', async ({ confirm, dirty, what, asks }) => {
    const { root, open, autosaveFile } = setup({ confirmCloseUnsavedFile: confirm });
    await root.init();
    const id = open('/m/song.gp', dirty);
    if (what === 'tab') root.unsavedChanges.requestCloseTab(id);
    else root.unsavedChanges.requestQuitApp();
    if (what === 'app' && !asks) await vi.waitFor(() => expect(windowCalls()).toContain('window:close:this'));
    expect(root.unsavedChanges.isModalOpen).toBe(asks);
    expect(root.unsavedChanges.target).toEqual(asks ? (what === 'tab' ? { type: 'tab', tabId: id } : { type: 'app' }) : undefined);
    if (what === 'tab') {
      expect(root.projectTabs.tabs).toHaveLength(asks ? 1 : 0);
      expect(windowCalls()).toEqual([]);
    } else {
      // Quitting closes the other windows (a failure there does not stop it), then this one.
      expect(windowCalls()).toEqual(asks ? [] : ['window:close:floating-trackList', 'window:close:tuner', 'window:close:this']);
      if (!asks) expect(autosaveFile()).toEqual({ version: 1, sessionOpen: false, drafts: {} });
    }
    expect(written).toEqual([]);
  });

  it('File > Close File asks about the active tab, and nothing without one', async () => {
    const { root, open } = setup();
    await root.init();
    root.unsavedChanges.requestCloseActiveTab();
    expect(root.unsavedChanges.isModalOpen).toBe(false);
    open('/m/a.gp');
    const b = open('/m/b.gp');
    root.unsavedChanges.requestCloseActiveTab();
    expect(root.unsavedChanges.target).toEqual({ type: 'tab', tabId: b });
  });
});

describe('saving from the dialog', () => {
  it('quitting with three dirty tabs stops at the second, whose Save As is cancelled', async () => {
    const { root, open } = setup();
    await root.init();
    const [a, b, c] = [open('/m/a.gp'), open('/m/b.gp5'), open('/m/c.gp')];
    root.unsavedChanges.requestQuitApp();
    saveAnswers = [null];
    await root.unsavedChanges.confirmSave();
    expect(written).toEqual(['/m/a.gp']);
    expect(bridge.callsOf('dialog:save')).toHaveLength(1);
    expect(root.projectTabs.tabs.map((t) => [t.id, t.isDirty])).toEqual([
      [a, false],
      [b, true],
      [c, true],
    ]);
    expect(root.unsavedChanges.isModalOpen).toBe(true);
    expect(root.unsavedChanges.target).toEqual({ type: 'app' });
    expect(windowCalls()).toEqual([]);
  });

  it('a tab saved from the dialog closes; one without a file asks for a name and stays when none is given', async () => {
    const { root, open } = setup();
    await root.init();
    const kept = open('/m/old.gp5');
    const saved = open('/m/song.gp');
    root.unsavedChanges.requestCloseTab(saved);
    await root.unsavedChanges.confirmSave();
    expect(written).toEqual(['/m/song.gp']);
    expect(root.projectTabs.tabs.map((t) => t.id)).toEqual([kept]);
    expect(root.unsavedChanges.isModalOpen).toBe(false);
    root.unsavedChanges.requestCloseTab(kept);
    await root.unsavedChanges.confirmSave();
    expect(bridge.callsOf('dialog:save')).toHaveLength(1);
    expect(root.projectTabs.tabs.map((t) => t.id)).toEqual([kept]);
    expect(root.unsavedChanges.target).toEqual({ type: 'tab', tabId: kept });
  });

  it('one run at a time: the buttons wait while a save runs, and a second call returns at once', async () => {
    const { root, open } = setup();
    await root.init();
    open('/m/song.gp5');
    let answer: (path: string | null) => void = () => undefined;
    saveAnswers = [new Promise((resolve) => (answer = resolve))];
    root.unsavedChanges.requestQuitApp();
    render(
      <RootStoreContext.Provider value={root}>
        <UnsavedChangesDialog />
      </RootStoreContext.Provider>,
    );
    const yes = screen.getByRole('button', { name: 'Yes' });
    fireEvent.click(yes);
    await vi.waitFor(() => expect(yes).toHaveProperty('disabled', true));
    expect(screen.getByRole('button', { name: 'Close without changes' })).toHaveProperty('disabled', true);
    await root.unsavedChanges.confirmSave();
    fireEvent.click(yes);
    await settle();
    expect(bridge.callsOf('dialog:save')).toHaveLength(1);
    await act(async () => answer('/m/song.gp'));
    await vi.waitFor(() => expect(windowCalls()).toContain('window:close:this'));
    expect(written).toEqual(['/m/song.gp']);
    expect(root.unsavedChanges.isModalOpen).toBe(false);
  });

  it('"Close without changes" quits without saving; Escape only hides the dialog', async () => {
    const { root, open } = setup();
    await root.init();
    open('/m/song.gp');
    root.unsavedChanges.requestQuitApp();
    render(
      <RootStoreContext.Provider value={root}>
        <UnsavedChangesDialog />
      </RootStoreContext.Provider>,
    );
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    await settle();
    expect(root.unsavedChanges.isModalOpen).toBe(false);
    expect(windowCalls()).toEqual([]);
    root.unsavedChanges.requestQuitApp();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Close without changes' }));
    await vi.waitFor(() => expect(windowCalls()).toContain('window:close:this'));
    expect(written).toEqual([]);
    expect(windowCalls()).toEqual(['window:close:floating-trackList', 'window:close:tuner', 'window:close:this']);
  });
});

describe('the main window close guard', () => {
  const closeRequest = () => bridge.emit('velmor://close-requested', null);
  const listening = () => vi.waitFor(() => expect(bridge.isListening('velmor://close-requested')).toBe(true));

  it.each([
    { confirm: true, dirty: true, held: true },
    { confirm: true, dirty: false, held: false },
    { confirm: false, dirty: true, held: false },
  ])('confirmation $confirm, dirty $dirty: the close is held $held', async ({ confirm, dirty, held }) => {
    const { root, open, autosaveFile } = setup({ confirmCloseUnsavedFile: confirm });
    await root.init();
    open('/m/song.gp', dirty);
    const hook = renderHook(() => useCloseGuard(root, true));
    await listening();
    closeRequest();
    if (held) await vi.waitFor(() => expect(root.unsavedChanges.isModalOpen).toBe(true));
    else await vi.waitFor(() => expect(windowCalls()).toContain('window:destroy:this'));
    await settle();
    expect(root.unsavedChanges.isModalOpen).toBe(held);
    expect(windowCalls()).toEqual(held ? [] : ['window:close:floating-trackList', 'window:close:tuner', 'window:destroy:this']);
    if (!held) expect(autosaveFile()).toMatchObject({ sessionOpen: false, drafts: {} });

    const unload = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(unload);
    expect(unload.defaultPrevented).toBe(held);
    hook.unmount();
    await vi.waitFor(() => expect(bridge.isListening('velmor://close-requested')).toBe(false));
  });

  it('a second close after the quit has begun passes without the dialog', async () => {
    const { root, open } = setup();
    await root.init();
    open('/m/song.gp');
    renderHook(() => useCloseGuard(root, true));
    await listening();
    root.unsavedChanges.requestQuitApp();
    root.unsavedChanges.confirmDiscard();
    await vi.waitFor(() => expect(windowCalls()).toContain('window:close:this'));
    closeRequest();
    await vi.waitFor(() => expect(windowCalls()).toContain('window:destroy:this'));
    expect(root.unsavedChanges.isModalOpen).toBe(false);
  });

  it('does nothing while disabled', async () => {
    const { root, open } = setup();
    await root.init();
    open('/m/song.gp');
    renderHook(() => useCloseGuard(root, false));
    await settle();
    expect(bridge.isListening('velmor://close-requested')).toBe(false);
    const unload = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(unload);
    expect(unload.defaultPrevented).toBe(false);
  });
});

import { act, render, screen, waitFor } from '@testing-library/react';
import { runInAction } from 'mobx';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The phases are about the window, not the score: the view (alphaTab needs a real browser) and the
// reopening of the last file stay out of these tests.
vi.mock('../score/AlphaTabFull', () => ({ AlphaTabFull: () => null }));
vi.mock('../score/lastProjectLaunch', () => ({ useOpenLastProjectOnLaunch: () => undefined }));
// The locale files, served as the asset table serves them once the test lets them through.
const locales = vi.hoisted(() => {
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  globalThis.fetch = (async (url: string) => {
    await held;
    const { readFileSync } = await import('node:fs');
    const match = /^\/locales\/(\w+)\/common\.json$/.exec(url);
    return match
      ? new Response(readFileSync(`src/locales/${match[1]}/common.json`, 'utf8'), { status: 200 })
      : new Response('not found', { status: 404 });
  }) as typeof fetch;
  return { release: () => release() };
});
import { i18n } from './i18n/i18n';
import { App } from './App';
import { RootStore } from './RootStore';
import { RootStoreContext } from './rootStoreContext';
import { ThemeProvider } from './theme/ThemeProvider';
import { RecordedBridge } from '../native/testing/RecordedBridge';
import { ScriptedPlayerApi } from '../player/testing/ScriptedPlayerApi';
import { texScore } from '../player/testing/scores';
import { floatingWindowUrl } from './floating/floatingProtocol';

const bridge = new RecordedBridge().install();
const windowOps = ['unmaximize', 'maximize', 'set_decorations', 'set_resizable', 'set_min_size', 'set_max_size', 'set_size', 'center', 'show'];

function mount(root: RootStore) {
  return render(
    <RootStoreContext.Provider value={root}>
      <ThemeProvider>
        <App />
      </ThemeProvider>
    </RootStoreContext.Provider>,
  );
}

/** The window operations sent since the last take, without the label every call carries. */
function windowCalls(): string[] {
  // The window-list lookup (the player bar's tuner button asks it) changes no window.
  return bridge.calls.filter((c) => c.command.startsWith('window:') && c.command !== 'window:get_all_windows').map((c) => {
    const { label: _label, ...args } = c.args;
    const shown = Object.values(args).map((v) => JSON.stringify(v)).join(',');
    return `${c.command.slice('window:'.length)}(${shown})`;
  });
}

function takeWindowCalls(): string[] {
  const calls = windowCalls();
  bridge.calls.length = 0;
  return calls;
}

/**
 * Waits for the window operations to be `expected` and takes them. The bridge answers at once, so a
 * further operation of the same sizing would follow within the turn waitFor lets pass after its
 * check: the take sees it.
 */
async function takeWindowCallsWhen(expected: string[]): Promise<string[]> {
  await waitFor(() => expect(windowCalls()).toEqual(expected));
  return takeWindowCalls();
}

// On Linux the workspace's window work ends, after a short pause, with a relayout nudge: the size one
// pixel short, then the size again. Elsewhere it ends with the last step the test names.
const nudged = /linux/i.test(`${navigator.platform} ${navigator.userAgent}`);
async function workspaceWindowDone(lastStep: string): Promise<void> {
  await waitFor(() => {
    const calls = windowCalls();
    expect(calls).toContain(lastStep);
    if (nudged) expect(calls.slice(calls.lastIndexOf('scale_factor()') + 1).filter((c) => c.startsWith('set_size('))).toHaveLength(2);
  });
}

// A window manager that carries out a maximise at once.
let maximised = false;
beforeEach(() => {
  bridge.reset();
  for (const op of windowOps) bridge.on(`window:${op}`, () => null);
  maximised = false;
  bridge.on('window:maximize', () => void (maximised = true));
  bridge.on('window:unmaximize', () => void (maximised = false));
  bridge.on('window:inner_size', () => (maximised ? { width: 1920, height: 1040 } : { width: 359, height: 520 }));
  bridge.on('window:current_monitor', () => ({ name: 'x', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 }));
  bridge.on('window:scale_factor', () => 1);
  document.documentElement.className = 'splashChrome';
});
afterEach(() => {
  document.documentElement.className = '';
});

/** Lets the language file through (the first paint holds it) and waits until it is loaded. */
async function languageLoaded(): Promise<void> {
  locales.release();
  await vi.waitFor(() => expect(i18n.hasLoadedNamespace('common')).toBe(true));
}

const locked = (w: number, h: number) => [
  'unmaximize()', 'set_decorations(false)', 'set_resizable(false)',
  `set_min_size(${JSON.stringify({ width: w, height: h })})`, `set_max_size(${JSON.stringify({ width: w, height: h })})`,
  `set_size(${w},${h})`,
];
const free = (w: number, h: number) => [
  'unmaximize()', 'set_decorations(false)', 'set_resizable(false)', 'set_min_size(null)', 'set_max_size(null)', `set_size(${w},${h})`,
];

describe('the first paint', () => {
  it('waits for the language file: no key is ever shown in place of its text', async () => {
    const root = new RootStore({ windowKind: 'main' });
    const splash = document.createElement('div');
    splash.id = 'boot-splash';
    document.body.appendChild(splash);
    const { container } = mount(root);
    // The boot sizing of the window runs its course while the language file is held.
    await takeWindowCallsWhen([...locked(328, 215), 'center()']);
    expect(container.querySelector('[data-view]')).toBeNull();
    expect(container.textContent).not.toMatch(/splash\./);
    expect(document.getElementById('boot-splash')).not.toBeNull();
    locales.release();
    await vi.waitFor(() => {
      expect(container.querySelector('[data-view="boot"]')).not.toBeNull();
      expect(document.getElementById('boot-splash')).toBeNull();
    });
    expect(container.textContent).toMatch(/Version \d/);
  });
});

describe('main window phases', () => {
  beforeAll(languageLoaded);

  it('boot, welcome, workspace and back to welcome, each with its window', async () => {
    const root = new RootStore({ windowKind: 'main' });
    const { container } = mount(root);
    expect(container.querySelector('[data-phase]')?.getAttribute('data-phase')).toBe('boot');
    expect(await takeWindowCallsWhen([...locked(328, 215), 'center()'])).toEqual([...locked(328, 215), 'center()']);

    act(() => root.bootstrap.markEngineReady());
    expect(container.querySelector('[data-phase]')?.getAttribute('data-phase')).toBe('welcome');
    expect(await takeWindowCallsWhen([...free(359, 520), 'center()'])).toEqual([...free(359, 520), 'center()']);

    act(() => {
      root.projectTabs.addEmptyTab('Untitled');
    });
    expect(container.querySelector('[data-phase]')?.getAttribute('data-phase')).toBe('workspace');
    expect(document.documentElement.classList.contains('splashChrome')).toBe(false);
    await workspaceWindowDone('inner_size()');
    const workspace = takeWindowCalls();
    expect(workspace.slice(0, 7)).toEqual([
      'set_min_size(null)', 'set_max_size(null)', 'set_decorations(true)', 'set_resizable(true)', 'maximize()',
      'current_monitor()', 'inner_size()',
    ]);
    expect(workspace).not.toContain('center()');

    // Closing the last tab returns to the welcome size, centred again.
    act(() => root.projectTabs.closeTab(root.projectTabs.tabs[0].id));
    expect(container.querySelector('[data-phase]')?.getAttribute('data-phase')).toBe('welcome');
    expect(await takeWindowCallsWhen([...free(359, 520), 'center()'])).toEqual([...free(359, 520), 'center()']);
    expect(document.documentElement.classList.contains('splashChrome')).toBe(true);
  });

  it('without a window manager to maximise it, the workspace window takes the whole screen', async () => {
    bridge.on('window:maximize', () => null);
    bridge.on('window:current_monitor', () => ({ name: 'x', position: { x: 0, y: 0 }, size: { width: 2560, height: 1440 }, scaleFactor: 2 }));
    const root = new RootStore({ windowKind: 'main' });
    mount(root);
    await takeWindowCallsWhen([...locked(328, 215), 'center()']);
    act(() => root.bootstrap.markEngineReady());
    await takeWindowCallsWhen([...free(359, 520), 'center()']);
    act(() => {
      root.projectTabs.addEmptyTab('Untitled');
    });
    // The page gives the window manager a while to maximise before it sizes the window itself.
    await workspaceWindowDone('center()');
    const calls = takeWindowCalls().filter((c) => c !== 'inner_size()' && c !== 'scale_factor()');
    // The screen's 2560 x 1440 pixels at scale 2; then the relayout nudge of Linux, when it applies.
    expect(calls.slice(0, 9)).toEqual([
      'set_min_size(null)', 'set_max_size(null)', 'set_decorations(true)', 'set_resizable(true)', 'maximize()',
      'current_monitor()', 'unmaximize()', 'set_size(1280,720)', 'center()',
    ]);
  });

  it('an update dialog before the workspace locks its size and keeps a small change uncentred', async () => {
    const root = new RootStore({ windowKind: 'main' });
    mount(root);
    await takeWindowCallsWhen([...locked(328, 215), 'center()']);
    act(() =>
      runInAction(() => {
        root.update.phase = 'available';
      }),
    );
    expect(await takeWindowCallsWhen(locked(328, 248))).toEqual(locked(328, 248));
  });

  it('waits on the boot view while the last project reopens', async () => {
    const root = new RootStore({ windowKind: 'main' });
    const { container } = mount(root);
    const view = () => container.querySelector('[data-view]')?.getAttribute('data-view');
    act(() => {
      root.bootstrap.beginLastProjectLaunch();
      root.bootstrap.markEngineReady();
    });
    // The start-up update check is still out: its dialog shows until the check fails.
    expect(root.update.isModalOpen).toBe(true);
    await waitFor(() => {
      expect(root.update.isModalOpen).toBe(false);
      expect(view()).toBe('boot');
    });
    act(() => root.bootstrap.finishLastProjectLaunch());
    expect(view()).toBe('welcome');
    expect(screen.getByRole('button', { name: 'Empty project' })).toBeTruthy();
    // The window work of the phases is over before the next test.
    await waitFor(() => expect(windowCalls().slice(-2)).toEqual(['set_size(359,520)', 'center()']));
  });
});

describe('the tab rail', () => {
  beforeAll(languageLoaded);

  it("marks a tab with unsaved changes by ' *' after its label, until it is saved", async () => {
    const root = new RootStore({ windowKind: 'main' });
    act(() => root.bootstrap.markEngineReady());
    const { container } = mount(root);
    act(() => {
      root.projectTabs.addEmptyTab('Riff');
    });
    await workspaceWindowDone('inner_size()');
    const label = () => container.querySelector('[role="tablist"] [role="group"]')?.textContent;
    expect(label()).toBe('Riff');
    // A tempo typed into the player bar is written into the score.
    act(() => {
      root.playerBar.attachApi(new ScriptedPlayerApi(texScore('\\tempo 120 . :4 c4 c4 c4 c4')));
      root.playerBar.setTemp(90);
    });
    expect(label()).toBe('Riff *');
    act(() => root.projectTabs.markTabSaved(root.projectTabs.tabs[0].id, '/m/Riff.gp', new Uint8Array([1])));
    expect(label()).toBe('Riff');
    // The score-area theme switch sits in the score's footer, not in the rail.
    expect(container.querySelector('[role="tablist"] [role="switch"]')).toBeNull();
  });
});

describe('other windows', () => {
  beforeAll(languageLoaded);

  it.each([
    {
      kind: 'floating' as const,
      path: floatingWindowUrl({ item: { id: 'top-player-panel', title: 'Player Panel', component: { key: 'playerPanel' } }, originZone: 'top' }),
      shown: 'floating',
    },
    { kind: 'tuner' as const, path: '/tuner', shown: 'tuner' },
  ])('a $kind window never touches its size or frame', async ({ kind, path, shown }) => {
    window.history.pushState({}, '', path);
    const root = new RootStore({ windowKind: kind });
    const { container } = mount(root);
    act(() => root.bootstrap.markEngineReady());
    await waitFor(() => expect(container.querySelector('[data-window]')?.getAttribute('data-window')).toBe(shown));
    expect(takeWindowCalls()).toEqual([]);
    window.history.pushState({}, '', '/');
  });

  it.each(['/floating', '/floating?payload=', '/floating?payload=%7Bnot%20json', '/floating?payload=%7B%22item%22%3A1%7D'])(
    'a floating window at %s, without a panel payload, shows nothing',
    async (path) => {
      window.history.pushState({}, '', path);
      const root = new RootStore({ windowKind: 'floating' });
      const { container } = mount(root);
      // The route's effects have run (and waitFor lets a turn pass after them).
      await waitFor(() => expect(document.documentElement.classList.contains('floating-window-route')).toBe(true));
      expect(container.innerHTML).toBe('');
      window.history.pushState({}, '', '/');
    },
  );
});

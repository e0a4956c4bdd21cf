// Window operations of the main window around the splash: frameless and fixed while booting,
// decorated and maximised for the workspace. Failures are diagnostic only; the page goes on.
import { invoke } from '/native/core.js';
import { getCurrentWindow, type AppWindow } from '/native/window.js';
import { debugLog } from '../../native/frontendLog';
import type { WindowSize } from './splashSizes';
import { bootSplashSize } from './splashSizes';

const splashClass = 'splashChrome';
const standaloneClass = 'standaloneWindow';
const linuxNudgeDelayMs = 50;
// How long a window manager gets to carry out the maximising before the page sizes the window itself.
const maximiseWaitMs = 1000;
const maximisePollMs = 50;
const maximisedShare = 0.8;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const isLinux = () => typeof navigator !== 'undefined' && /linux/i.test(`${navigator.platform} ${navigator.userAgent}`);

/** Floating and tuner windows show no boot splash. */
export function markStandaloneWindow(): void {
  document.getElementById('boot-splash')?.remove();
  document.documentElement.classList.remove(splashClass);
  document.documentElement.classList.add(standaloneClass);
}

export async function sizeSplashWindow(size: WindowSize, lock: boolean, centre: boolean): Promise<void> {
  const win = getCurrentWindow();
  document.documentElement.classList.add(splashClass);
  await win.unmaximize();
  await win.setDecorations(false);
  await win.setResizable(false);
  await win.setMinSize(lock ? size : null);
  await win.setMaxSize(lock ? size : null);
  await win.setSize(size.width, size.height);
  if (centre) await win.center();
}

export function enterSplashChrome(): Promise<void> {
  return sizeSplashWindow(bootSplashSize, true, true);
}

export async function showSplashWindow(): Promise<void> {
  try {
    await enterSplashChrome();
    await nextFrame();
    await nextFrame();
  } catch (e) {
    debugLog('failed to prepare the splash window', e);
  }
  try {
    await getCurrentWindow().show();
  } catch (e) {
    debugLog('failed to show the splash window', e);
  }
}

export async function leaveSplashChrome(): Promise<void> {
  const win = getCurrentWindow();
  document.documentElement.classList.remove(splashClass);
  await win.setMinSize(null);
  await win.setMaxSize(null);
  await win.setDecorations(true);
  await win.setResizable(true);
  await win.maximize();
  const monitor = await monitorOf(win);
  if (monitor && !(await filledWithin(win, monitor, maximiseWaitMs))) await fillScreen(win, monitor);
  if (!isLinux()) return;
  // Some window managers leave the page laid out for the old size after maximising.
  await new Promise((r) => setTimeout(r, linuxNudgeDelayMs));
  const inner = await win.innerSize();
  const scale = (await win.scaleFactor()) || 1;
  const width = Math.max(1, Math.round(inner.width / scale));
  const height = Math.round(inner.height / scale);
  await win.setSize(width, Math.max(1, height - 1));
  await win.setSize(width, Math.max(1, height));
}

interface Monitor {
  size: { width: number; height: number };
  scaleFactor?: number;
}

async function monitorOf(win: AppWindow): Promise<Monitor | null> {
  const monitor =
    ((await invoke('window:current_monitor', { label: win.label }).catch(() => null)) as Monitor | null) ??
    ((await invoke('window:primary_monitor').catch(() => null)) as Monitor | null);
  return monitor?.size ? monitor : null;
}

// A maximised window covers most of its screen (less the window manager's panels and frame); one that
// stays far smaller was not maximised by anybody. Both sizes are in the screen's pixels.
async function filledWithin(win: AppWindow, monitor: Monitor, ms: number): Promise<boolean> {
  for (let waited = 0; ; waited += maximisePollMs) {
    const now = await win.innerSize();
    if (now.width >= monitor.size.width * maximisedShare && now.height >= monitor.size.height * maximisedShare) return true;
    if (waited >= ms) return false;
    await new Promise((r) => setTimeout(r, maximisePollMs));
  }
}

// Without a window manager nobody carries out a maximise, and the workspace would stay at the size of
// the welcome panel: the window then takes the whole screen it is on.
async function fillScreen(win: AppWindow, monitor: Monitor): Promise<void> {
  // A window that counts as maximised keeps a new size for later; it must be normal to take it.
  await win.unmaximize();
  const scale = monitor.scaleFactor || 1;
  await win.setSize(Math.max(1, Math.round(monitor.size.width / scale)), Math.max(1, Math.round(monitor.size.height / scale)));
  await win.center();
}

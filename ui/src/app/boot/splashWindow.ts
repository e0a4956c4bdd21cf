// Window operations of the main window around the splash: frameless and fixed while booting,
// decorated and maximised for the workspace. Failures are diagnostic only; the page goes on.
import { getCurrentWindow } from '/native/window.js';
import { debugLog } from '../../native/frontendLog';
import type { WindowSize } from './splashSizes';
import { bootSplashSize } from './splashSizes';

const splashClass = 'splashChrome';
const standaloneClass = 'standaloneWindow';
const linuxNudgeDelayMs = 50;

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

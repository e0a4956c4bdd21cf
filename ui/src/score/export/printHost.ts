// Opening the print window and learning its label. The desktop labels the window a page opens
// "alphatab-print-<n>"; the page finds it as the one print label that was not there before. One
// opening and search at a time, so that two exports never take each other's window.
import { AppWindow } from '/native/window.js';

export const PRINT_LABEL_PREFIX = 'alphatab-print-';
export const PRINT_WINDOW_FEATURES = 'width=900,height=1200';
export const PRINT_HOST_LOOKS = 40;
export const PRINT_HOST_LOOK_INTERVAL_MS = 16;

/** What the print flow needs of the window system; the real one is the desktop's. */
export interface PrintWindowLayer {
  windowLabels(): Promise<string[]>;
  openWindow(features: string): Window | null;
  wait(ms: number): Promise<void>;
}

export const desktopWindowLayer: PrintWindowLayer = {
  windowLabels: async () => (await AppWindow.getAll()).map((w) => w.label ?? ''),
  openWindow: (features) => window.open('', '', features),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface PrintHost {
  hostWindow: Window;
  windowLabel: string;
}

async function printLabels(layer: PrintWindowLayer): Promise<string[]> {
  return (await layer.windowLabels()).filter((label) => label.startsWith(PRINT_LABEL_PREFIX));
}

export function closeQuietly(target: { close(): void } | null | undefined): void {
  try {
    target?.close();
  } catch {
    // Already gone.
  }
}

async function openAndFind(layer: PrintWindowLayer): Promise<PrintHost> {
  const before = new Set(await printLabels(layer));
  const hostWindow = layer.openWindow(PRINT_WINDOW_FEATURES);
  if (!hostWindow) throw new Error('Print host window was blocked');
  try {
    for (let look = 1; look <= PRINT_HOST_LOOKS; look++) {
      const label = (await printLabels(layer)).find((l) => !before.has(l));
      if (label) return { hostWindow, windowLabel: label };
      if (look < PRINT_HOST_LOOKS) await layer.wait(PRINT_HOST_LOOK_INTERVAL_MS);
    }
  } catch (e) {
    closeQuietly(hostWindow);
    throw e;
  }
  closeQuietly(hostWindow);
  throw new Error('Print host window was not found');
}

// The chain always goes on, whatever a job's outcome.
let queue: Promise<unknown> = Promise.resolve();

export function openPrintHost(layer: PrintWindowLayer = desktopWindowLayer): Promise<PrintHost> {
  const job = queue.then(() => openAndFind(layer));
  queue = job.catch(() => undefined);
  return job;
}

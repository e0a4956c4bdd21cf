import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordedBridge } from '/native/testing/RecordedBridge';
import {
  closeTunerWindow,
  isTunerWindowOpen,
  openTunerWindow,
  resetTunerWindowStateForTests,
  toggleTunerWindow,
  tunerWindowBounds,
} from './tunerWindow';

const usage = vi.hoisted(() => [] as string[]);
vi.mock('../app/analytics/usageAnalytics', () => ({ trackUsageEvent: (name: string) => usage.push(name) }));

const bridge = new RecordedBridge().install();
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('tuner window size and place', () => {
  it.each([
    { outer: { x: 0, y: 0, width: 1920, height: 1080 }, tuner: { width: 560, height: 820, x: 680, y: 130 } },
    { outer: { x: 100, y: 50, width: 800, height: 600 }, tuner: { width: 400, height: 520, x: 300, y: 90 } },
    { outer: { x: 0, y: 0, width: 1200, height: 900 }, tuner: { width: 504, height: 702, x: 348, y: 99 } },
    // A calling window smaller than the tuner still centres it, at negative offsets.
    { outer: { x: 0, y: 0, width: 300, height: 400 }, tuner: { width: 400, height: 520, x: -50, y: -60 } },
  ])('$outer.width x $outer.height at $outer.x, $outer.y', ({ outer, tuner }) => {
    expect(tunerWindowBounds(outer)).toEqual(tuner);
  });
});

describe('opening and closing the tuner window', () => {
  let windows: string[];
  const opened: { closed: boolean; focus: () => void; close: () => void }[] = [];
  let openAnswer: 'window' | 'none' = 'window';

  beforeEach(() => {
    resetTunerWindowStateForTests();
    bridge.reset();
    usage.length = 0;
    opened.length = 0;
    openAnswer = 'window';
    windows = ['main'];
    bridge
      .on('window:get_all_windows', () => windows)
      .on('window:outer_position', () => ({ x: 0, y: 0 }))
      .on('window:outer_size', () => ({ width: 1200, height: 900 }))
      .on('window:scale_factor', () => 1)
      .on('webview:create_webview_window', (args) => {
        windows.push(String(args.label));
        return null;
      })
      .on('window:close', () => null)
      .on('window:show', () => null);
    vi.spyOn(window, 'open').mockImplementation(() => {
      if (openAnswer === 'none') return null;
      const w = { closed: false, focus: vi.fn(), close() { this.closed = true; } };
      opened.push(w);
      return w as unknown as Window;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('makes the window sized from the caller, and its destroyed event clears the flag', async () => {
    await openTunerWindow();
    expect(bridge.callsOf('webview:create_webview_window')).toEqual([
      {
        label: 'tuner',
        options: { url: '/tuner', title: 'Tuner', width: 504, height: 702, x: 348, y: 99, minWidth: 360, minHeight: 420, decorations: true, resizable: true },
      },
    ]);
    expect(isTunerWindowOpen()).toBe(true);
    expect(usage).toEqual(['tuner_opened']);
    await settle();
    bridge.emit('velmor://destroyed', { label: 'tuner' });
    expect(isTunerWindowOpen()).toBe(false);
  });

  it('brings an existing window forward without a second one, and counts the open again', async () => {
    windows = ['main', 'tuner'];
    await openTunerWindow();
    await openTunerWindow();
    expect(bridge.callsOf('webview:create_webview_window')).toEqual([]);
    expect(bridge.callsOf('window:show')).toEqual([{ label: 'tuner' }, { label: 'tuner' }]);
    expect(usage).toEqual(['tuner_opened', 'tuner_opened']);
  });

  it('toggles: opens when none exists, then asks the window to close, re-reading the window list each time', async () => {
    await toggleTunerWindow();
    expect(windows).toContain('tuner');
    await toggleTunerWindow();
    expect(bridge.callsOf('window:close')).toEqual([{ label: 'tuner' }]);
    // The user closes it by its own button: the next toggle finds no window and opens one.
    windows = ['main'];
    await toggleTunerWindow();
    expect(bridge.callsOf('webview:create_webview_window')).toHaveLength(2);
  });

  it('falls back to a browser window when the window cannot be made, and notices it closing within 400 ms', async () => {
    bridge.on('webview:create_webview_window', () => {
      throw new Error('not allowed');
    });
    vi.useFakeTimers();
    await openTunerWindow();
    expect(window.open).toHaveBeenCalledWith(`${window.location.protocol}//${window.location.host}/tuner`, 'velmor-tuner');
    expect(isTunerWindowOpen()).toBe(true);
    opened[0].closed = true;
    await vi.advanceTimersByTimeAsync(400);
    expect(isTunerWindowOpen()).toBe(false);
  });

  it('leaves the flag down when the browser window is blocked, and closes a held one', async () => {
    bridge.on('window:get_all_windows', () => {
      throw new Error('the desktop bridge is not available in this page');
    });
    openAnswer = 'none';
    await openTunerWindow();
    expect(isTunerWindowOpen()).toBe(false);
    openAnswer = 'window';
    await openTunerWindow();
    expect(isTunerWindowOpen()).toBe(true);
    await closeTunerWindow();
    expect(opened[0].closed).toBe(true);
    expect(isTunerWindowOpen()).toBe(false);
  });
});

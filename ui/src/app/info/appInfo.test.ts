import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fileFormatOfName, osKeyOf, osNameOf, osVersionOf } from './appInfo';

const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0 Safari/537.36';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0 Safari/537.36';

describe('operating system from the user agent', () => {
  it.each([
    { name: 'Windows', ua: WINDOWS, platform: 'Win32', key: 'windows', osName: 'Windows', version: '10.0' },
    { name: 'macOS', ua: MAC, platform: 'MacIntel', key: 'macos', osName: 'macOS', version: '10.15.7' },
    { name: 'Linux', ua: LINUX, platform: 'Linux x86_64', key: 'linux', osName: 'Linux', version: 'unknown' },
    { name: 'lower-case marker', ua: 'agent (windows nt 6.1)', platform: '', key: 'windows', osName: 'Windows', version: 'unknown' },
    { name: 'Windows before Linux', ua: 'Windows NT 6.3; Linux compatible', platform: '', key: 'windows', osName: 'Windows', version: '6.3' },
    { name: 'unknown system with platform', ua: 'SomeAgent/1.0', platform: 'FreeBSD amd64', key: null, osName: 'FreeBSD amd64', version: 'unknown' },
    { name: 'unknown system, no platform', ua: '', platform: '', key: null, osName: 'unknown', version: 'unknown' },
  ])('$name', ({ ua, platform, key, osName, version }) => {
    expect(osKeyOf(ua)).toBe(key);
    expect(osNameOf(ua, platform)).toBe(osName);
    expect(osVersionOf(ua)).toBe(version);
  });
});

describe('fileFormatOfName', () => {
  it.each([
    ['Song.GP5', 'gp5'],
    ['archive.tar.GZ', 'gz'],
    ['no extension', 'unknown'],
    ['trailing.', 'unknown'],
    ['odd.ext-', 'unknown'],
    ['', 'unknown'],
    [null, 'unknown'],
    [undefined, 'unknown'],
  ])('%s gives %s', (name, format) => {
    expect(fileFormatOfName(name)).toBe(format);
  });
});

const seam = vi.hoisted(() => ({ desktop: true, fetchDesktopVersion: vi.fn(), debugLog: vi.fn() }));
vi.mock('./desktopSeam', () => ({
  isDesktop: () => seam.desktop,
  fetchDesktopVersion: seam.fetchDesktopVersion,
  debugLog: seam.debugLog,
}));

describe('loadAppVersion', () => {
  beforeEach(() => {
    vi.resetModules();
    seam.fetchDesktopVersion.mockReset();
    seam.debugLog.mockReset();
  });
  afterEach(() => {
    seam.desktop = true;
  });

  const freshModule = () => import('./appInfo');

  it('asks the desktop once and shares the answer', async () => {
    seam.fetchDesktopVersion.mockResolvedValue('2.3.4');
    const info = await freshModule();
    expect(info.getAppVersion()).toBe('0.1.5');
    const [a, b] = await Promise.all([info.loadAppVersion(), info.loadAppVersion()]);
    expect([a, b, info.getAppVersion()]).toEqual(['2.3.4', '2.3.4', '2.3.4']);
    await info.loadAppVersion();
    expect(seam.fetchDesktopVersion).toHaveBeenCalledTimes(1);
  });

  it('keeps the fallback and traces the failure when the desktop cannot answer', async () => {
    seam.fetchDesktopVersion.mockRejectedValue(new Error('no such command'));
    const info = await freshModule();
    expect(await info.loadAppVersion()).toBe('0.1.5');
    expect(seam.debugLog).toHaveBeenCalledWith('failed to load app version', expect.any(Error));
  });

  it('uses the fallback in a plain browser without asking', async () => {
    seam.desktop = false;
    const info = await freshModule();
    expect(await info.loadAppVersion()).toBe('0.1.5');
    expect(seam.fetchDesktopVersion).not.toHaveBeenCalled();
  });

  it('useAppVersionInfo starts with the fallback and re-renders with the loaded version', async () => {
    let release: (v: string) => void = () => {};
    seam.fetchDesktopVersion.mockReturnValue(new Promise<string>((resolve) => (release = resolve)));
    const { renderHook, waitFor } = await import('@testing-library/react');
    const { useAppVersionInfo } = await import('./useAppVersionInfo');
    const { result } = renderHook(() => useAppVersionInfo());
    expect(result.current).toEqual({ version: '0.1.5', build: '0022' });
    release('9.9.9');
    await waitFor(() => expect(result.current.version).toBe('9.9.9'));
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import {
  baseNameOfPath,
  defaultSaveFileName,
  extensionOf,
  fileNameOfPath,
  formatLastOpened,
  isGpPath,
  isGuitarProFileName,
  normalizePathSeparators,
  parentDirectoryOf,
  pathsEqual,
  withGpExtension,
} from './paths';
import cases from './paths.cases.json';

// The tables run inside the desktop's web view too (tests/e2e/launch.e2e.mjs).
const named = { fileNameOfPath, baseNameOfPath, extensionOf, parentDirectoryOf, withGpExtension };

describe('path names', () => {
  it.each(cases.names as Array<[keyof typeof named, string, string]>)('%s(%j) is %j', (name, input, expected) => {
    expect(named[name](input)).toBe(expected);
  });

  it.each(cases.guitarProNames as Array<[string, boolean, boolean]>)('%s: Guitar Pro name %s, .gp path %s', (name, guitarPro, gp) => {
    expect(isGuitarProFileName(name)).toBe(guitarPro);
    expect(isGpPath(name)).toBe(gp);
  });

  it.each([
    [undefined, 'Untitled.gp'],
    ['   ', 'Untitled.gp'],
    [' Riff ', 'Riff.gp'],
  ])('default save name of title %j is %s', (title, expected) => {
    expect(defaultSaveFileName({ title })).toBe(expected);
  });
});

describe('path comparison by platform', () => {
  it.each(cases.pathsEqual as Array<[string, string, boolean, boolean]>)('pathsEqual(%j, %j): windows %s, elsewhere %s', (a, b, windows, elsewhere) => {
    expect(pathsEqual(a, b, true)).toBe(windows);
    expect(pathsEqual(a, b, false)).toBe(elsewhere);
  });

  it.each(cases.normalizePathSeparators as Array<[string, string, string]>)('normalizePathSeparators(%j)', (input, windows, elsewhere) => {
    expect(normalizePathSeparators(input, true)).toBe(windows);
    expect(normalizePathSeparators(input, false)).toBe(elsewhere);
  });
});

// Comparison and separator form read different texts of the web view; each follows only its own.
describe('the platform each rule reads', () => {
  const linuxAgent = 'Mozilla/5.0 (X11; Linux x86_64)';
  const windowsAgent = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';
  const setNavigator = (platform: string, userAgent: string) => {
    Object.defineProperty(navigator, 'platform', { value: platform, configurable: true });
    Object.defineProperty(navigator, 'userAgent', { value: userAgent, configurable: true });
  };
  afterEach(() => {
    delete (navigator as unknown as Record<string, unknown>).platform;
    delete (navigator as unknown as Record<string, unknown>).userAgent;
  });

  it.each([
    ['Linux x86_64', linuxAgent, false, 'C:/VST/a.vst3'],
    ['Win32', windowsAgent, true, 'C:\\VST\\a.vst3'],
    ['Win32', linuxAgent, true, 'C:/VST/a.vst3'],
    ['Linux x86_64', windowsAgent, false, 'C:\\VST\\a.vst3'],
  ])('platform %j, user agent %j: case ignored %s, separators %j', (platform, userAgent, caseIgnored, separated) => {
    setNavigator(platform, userAgent);
    expect(pathsEqual('C:\\Music', 'c:/music')).toBe(caseIgnored);
    expect(normalizePathSeparators(' C:/VST\\a.vst3 ')).toBe(separated);
  });
});

describe('formatLastOpened', () => {
  const t = (key: string, options?: Record<string, unknown>) => (options ? `${key}:${options.count}` : key);
  const now = new Date(2026, 2, 30, 12, 0, 0);
  const daysBack = (n: number) => new Date(2026, 2, 30 - n, 23, 30).toISOString();

  it.each([
    [undefined, 'library.neverOpened'],
    ['', 'library.neverOpened'],
    ['not a date', 'library.neverOpened'],
    [daysBack(0), 'library.today'],
    [daysBack(1), 'library.yesterday'],
    [daysBack(3), 'library.daysAgo:3'],
    [daysBack(7), new Date(2026, 2, 23).toLocaleDateString('en')],
    [daysBack(-1), new Date(2026, 2, 31).toLocaleDateString('en')],
  ])('%j gives %s', (value, expected) => {
    expect(formatLastOpened(value, t, 'en', now)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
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

describe('path names', () => {
  it.each([
    ['fileNameOfPath', fileNameOfPath, 'C:\\Scores\\', 'Scores'],
    ['fileNameOfPath', fileNameOfPath, '/a/b/song.gp5', 'song.gp5'],
    ['fileNameOfPath', fileNameOfPath, 'plain', 'plain'],
    ['baseNameOfPath', baseNameOfPath, 'dir/My Song .gp5', 'My Song'],
    ['baseNameOfPath', baseNameOfPath, 'dir/.gp', ''],
    ['baseNameOfPath', baseNameOfPath, 'dir/trailing.', 'trailing.'],
    ['extensionOf', extensionOf, 'README', 'README'],
    ['extensionOf', extensionOf, 'a.b.GPX', 'GPX'],
    ['parentDirectoryOf', parentDirectoryOf, 'C:\\x/y\\z.gp', 'C:\\x/y'],
    ['parentDirectoryOf', parentDirectoryOf, '/a/b/', '/a'],
    ['parentDirectoryOf', parentDirectoryOf, 'name', 'name'],
    ['withGpExtension', withGpExtension, '/x/a.gp', '/x/a.gp'],
    ['withGpExtension', withGpExtension, 'D:\\t\\a.b.gpx', 'D:\\t\\a.b.gp'],
    ['withGpExtension', withGpExtension, 'C:\\Scores\\song.gp5', 'C:\\Scores\\song.gp'],
    ['withGpExtension', withGpExtension, 'song.gp5', 'song.gp'],
    ['withGpExtension', withGpExtension, '/x/song', '/x/song.gp'],
  ])('%s(%j) is %j', (_name, fn, input, expected) => {
    expect(fn(input)).toBe(expected);
  });

  it.each([
    ['a.GPX', true, false],
    ['a.gp', true, true],
    ['a.Gp5', true, false],
    ['a.musicxml', false, false],
    ['a.capx', false, false],
    ['a.gpz', false, false],
  ])('%s: Guitar Pro name %s, .gp path %s', (name, guitarPro, gp) => {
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
  it.each([
    ['C:\\A\\b.gp', 'c:/a/B.GP', true, false],
    [' x ', 'x', true, true],
    ['/a/b.gp', '\\a\\b.gp', true, true],
    ['/a/b.gp', '/a/c.gp', false, false],
  ])('pathsEqual(%j, %j): windows %s, elsewhere %s', (a, b, windows, elsewhere) => {
    expect(pathsEqual(a, b, true)).toBe(windows);
    expect(pathsEqual(a, b, false)).toBe(elsewhere);
  });

  it.each([
    ['   ', '', ''],
    ['a/b\\c', 'a\\b\\c', 'a/b/c'],
  ])('normalizePathSeparators(%j)', (input, windows, elsewhere) => {
    expect(normalizePathSeparators(input, true)).toBe(windows);
    expect(normalizePathSeparators(input, false)).toBe(elsewhere);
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

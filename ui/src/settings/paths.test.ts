import { describe, expect, it } from 'vitest';
import { fileNameOfPath, normalizePathSeparators, pathsEqual } from './paths';

describe('pathsEqual', () => {
  it.each<[string, string, boolean, boolean]>([
    ['/a/b', '/a/b', false, true],
    [' /a/b ', '/a/b', false, true],
    ['C:\\Music\\Tabs', 'C:/Music/Tabs', false, true],
    ['C:\\Music', 'c:/music', false, false],
    ['C:\\Music', 'c:/music', true, true],
    ['/a/b', '/a/c', true, false],
    ['/a/b/', '/a/b', false, false],
  ])('%j and %j (windows %s)', (a, b, windows, equal) => {
    expect(pathsEqual(a, b, windows)).toBe(equal);
  });
});

describe('normalizePathSeparators', () => {
  it.each<[string, boolean, string]>([
    ['  C:\\VST\\a.vst3 ', false, 'C:/VST/a.vst3'],
    ['C:/VST/a.vst3', true, 'C:\\VST\\a.vst3'],
    ['   ', true, ''],
  ])('%j (windows %s)', (path, windows, expected) => {
    expect(normalizePathSeparators(path, windows)).toBe(expected);
  });
});

describe('fileNameOfPath', () => {
  it.each([
    ['C:\\Tabs\\song.gp', 'song.gp'],
    ['/tabs/folder//', 'folder'],
    ['song.gp5', 'song.gp5'],
  ])('%j', (path, name) => {
    expect(fileNameOfPath(path)).toBe(name);
  });
});

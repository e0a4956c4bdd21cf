import { describe, expect, it } from 'vitest';
import { catalogBadge, catalogDownloadFileName, catalogTabDisplayName, MAX_FILE_NAME_BYTES } from './catalogNames';
import { uniqueFilePath } from './savedDownloads';

describe('the name of a saved download', () => {
  it.each([
    ['title with unsafe characters, no artist', [undefined, 'Intro/Outro: Take 2?', '', '.gp5'], 'Intro_Outro_ Take 2_.gp5'],
    ['title with unsafe characters and an artist', [undefined, 'Intro/Outro: Take 2?', 'Band', '.gp5'], 'Band - Intro_Outro_ Take 2_.gp5'],
    ['blank title', [undefined, '  ', '', 'gp'], 'Tab.gp'],
    ['blank title with an artist', [undefined, '', 'Artist', 'gp'], 'Artist - Tab.gp'],
    ['blank format', [undefined, 'Song', '', ' '], 'Song.gp'],
    ['the server name without its folders', ['../x/Song.gp', 'Other', '', 'gp5'], 'Song.gp'],
    ['a Windows folder in the server name', ['..\\..\\evil\\Song.gpx', 'Other', '', 'gp5'], 'Song.gpx'],
    ['a server name of dots only', ['..', 'Song', 'Band', 'gp4'], 'Band - Song.gp4'],
    ['a server name of blanks and dots', [' . . ', 'Song', '', 'gp4'], 'Song.gp4'],
    ['a program gets a score extension', ['x.exe', 'Song', '', 'gp'], 'x.exe.gp'],
    ['a catalog format that is no score', [undefined, 'Song', '', 'pdf'], 'Song.pdf.gp'],
    ['a score extension in any case is kept', ['Song.MusicXML', 'Other', '', 'gp'], 'Song.MusicXML'],
    ['control characters in the server name', ['Bad\u0001Name.gp', 'Other', '', 'gp'], 'Bad_Name.gp'],
  ] as const)('%s', (_label, [server, title, artist, format], expected) => {
    expect(catalogDownloadFileName(server, title, artist, format)).toBe(expected);
  });

  it.each([
    ['ASCII', 'a'.repeat(400) + '.gp5'],
    ['multi-byte letters', 'й'.repeat(300) + '.gp5'],
  ])('cuts a long %s name to the file-system limit, keeping the extension', (_label, server) => {
    const name = catalogDownloadFileName(server, 'x', '', 'gp');
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
    expect(name.endsWith('.gp5')).toBe(true);
  });

  it('numbers a name already taken in the folder after the last one', async () => {
    const taken = new Set(['/d/Song.gp', '/d/Song (1).gp', '/d/Song (2).gp']);
    const files = { exists: async (p: string) => taken.has(p), join: async (a: string, b: string) => `${a}/${b}` };
    expect(await uniqueFilePath('/d', 'Song.gp', files)).toBe('/d/Song (3).gp');
    expect(await uniqueFilePath('/d', '.hidden', files)).toBe('/d/.hidden');
  });
});

describe('labels', () => {
  it.each([
    [' Song ', ' Band ', 'Band - Song'],
    ['', '', 'Tab'],
    ['Song', '  ', 'Song'],
  ])('display name of %j by %j', (title, artist, expected) => {
    expect(catalogTabDisplayName(title, artist)).toBe(expected);
  });

  it.each([
    ['gp5', 'gp5'],
    ['', '?'],
    [' musicxml ', 'musi'],
  ])('badge of %j', (format, expected) => {
    expect(catalogBadge(format)).toBe(expected);
  });
});

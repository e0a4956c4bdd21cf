import { describe, expect, it } from 'vitest';
import { ensureExtension, midiDefaultFileName, pdfDefaultFileName, printTitleOf, sanitizeExportFileName } from './exportNames';

describe('default export names', () => {
  it.each([
    { name: 'the source file wins over the title', score: { title: 'Other' }, path: 'C:\\Songs\\riff.gp5', midi: 'riff.mid', pdf: 'Other.pdf' },
    { name: 'a POSIX source path', score: {}, path: '/home/u/Songs/riff.gp5', midi: 'riff.mid', pdf: 'riff.pdf' },
    { name: 'no path and no title', score: {}, path: undefined, midi: 'Untitled.mid', pdf: 'Untitled.pdf' },
    { name: 'a blank title counts as none', score: { title: '   ' }, path: undefined, midi: 'Untitled.mid', pdf: 'Untitled.pdf' },
    { name: 'unsafe characters stay for MIDI and become "_" for PDF', score: { title: 'AC/DC: Live?' }, path: undefined, midi: 'AC/DC: Live?.mid', pdf: 'AC_DC_ Live_.pdf' },
    { name: 'title and artist', score: { title: 'Blues', artist: 'Band' }, path: undefined, midi: 'Blues.mid', pdf: 'Blues - Band.pdf' },
    { name: 'a name ending in a dot keeps it', score: {}, path: '/s/take.', midi: 'take..mid', pdf: 'take..pdf' },
  ])('$name', ({ score, path, midi, pdf }) => {
    expect(midiDefaultFileName(score, path)).toBe(midi);
    expect(pdfDefaultFileName(score, path)).toBe(pdf);
  });
});

describe('print title', () => {
  it.each([
    [{ title: ' Blues ', artist: ' Band ', album: 'LP' }, 'Blues - Band'],
    [{ title: 'Blues', album: 'LP' }, 'Blues'],
    [{ artist: 'Band', album: 'LP', subTitle: 'Sub' }, 'Band - LP'],
    [{ artist: 'Band', subTitle: 'Sub' }, 'Band'],
    [{ album: 'LP', subTitle: 'Sub' }, 'LP'],
    [{ subTitle: 'Sub' }, 'Sub'],
    [{ title: '', artist: null }, 'Print'],
    [null, 'Print'],
  ])('%j gives %s', (score, title) => {
    expect(printTitleOf(score)).toBe(title);
  });
});

describe('file name sanitising and the extension rule', () => {
  it.each([
    ['a<b>c:d"e/f\\g|h?i*j', 'a_b_c_d_e_f_g_h_i_j'],
    ['tab\there\u0001', 'tab_here_'],
    ['  spaced  ', 'spaced'],
    ['   ', 'Untitled'],
  ])('sanitises %j to %j', (name, safe) => {
    expect(sanitizeExportFileName(name)).toBe(safe);
  });

  it.each([
    ['/out/take1', '.mid', ['.midi'], '/out/take1.mid'],
    ['/out/take1.MIDI', '.mid', ['.midi'], '/out/take1.MIDI'],
    ['/out/take1.mid', '.mid', ['.midi'], '/out/take1.mid'],
    ['/out/take1.mid.txt', '.mid', ['.midi'], '/out/take1.mid.txt.mid'],
    ['/out/out.PDF', '.pdf', [], '/out/out.PDF'],
    ['/out/out', '.pdf', [], '/out/out.pdf'],
    ['/out/outpdf', '.pdf', [], '/out/outpdf.pdf'],
  ])('%s with %s', (path, extension, alternatives, expected) => {
    expect(ensureExtension(path, extension, alternatives)).toBe(expected);
  });
});

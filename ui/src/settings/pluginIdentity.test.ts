import { describe, expect, it } from 'vitest';
import { dedupePlugins, dedupePluginsByPath, normalizePluginList, sortPluginsByName } from './pluginIdentity';

const scanned = (name: string, path: string, identifier: string, category = 'all') => ({ name, path, identifier, format: 'vst3', category });
const byHand = (name: string, path: string, category = 'all') => ({ name, path, category });

describe('plug-in list identity', () => {
  it.each([
    {
      name: 'two classes of one file stay two entries',
      list: [scanned('Synth', '/p/Synth.vst3', 'A'), scanned('Synth Mono', '/p/Synth.vst3', 'B')],
      kept: ['Synth', 'Synth Mono'],
    },
    {
      name: 'a hand entry gives way to a scanned one of the same file, earlier or later, in any case',
      list: [byHand('mine', '/p/Echo.vst3'), scanned('Echo', '/p/Echo.vst3', 'E'), byHand('MINE', '/P/ECHO.VST3')],
      kept: ['Echo'],
    },
    {
      name: 'a plug-in found twice in one job is kept once',
      list: [scanned('Echo', '/p/Echo.vst3', 'E'), scanned('Echo again', '/p/Echo.vst3', 'E')],
      kept: ['Echo'],
    },
    {
      name: 'hand entries without a path go, one per path stays',
      list: [byHand('none', ''), byHand('a', '/x/A.vst3'), byHand('a twice', '/x/A.vst3')],
      kept: ['a'],
    },
  ])('$name', ({ list, kept }) => {
    expect(dedupePlugins(list).map((p) => p.name)).toEqual(kept);
  });

  it('shows one row per module file while the list keeps every class', () => {
    const list = [scanned('Synth', '/p/Synth.vst3', 'A'), scanned('Synth Mono', '/p/Synth.vst3', 'B'), byHand('no path', ''), byHand('also none', '')];
    expect(dedupePluginsByPath(list).map((p) => p.name)).toEqual(['Synth', 'no path', 'also none']);
  });

  it('sorts by name, then path, ignoring case and accents', () => {
    const list = [byHand('échó', '/b'), byHand('Echo', '/a'), byHand('alpha', '/z')];
    expect(sortPluginsByName(list).map((p) => p.path)).toEqual(['/z', '/a', '/b']);
  });

  it('normalises paths before it compares them, and a missing path becomes empty', () => {
    const list = normalizePluginList([
      { name: 'B', path: ' C:\\Plugins\\B.vst3 ', identifier: 'b', format: 'vst3', category: 'all' },
      { name: 'B', path: 'C:/Plugins/B.vst3', identifier: 'b', format: 'vst3', category: 'all' },
      { name: 'A', identifier: 'a', format: 'vst3', category: 'all' } as { name: string; path?: string; identifier: string; format: string; category: string },
    ]);
    expect(list.map((p) => [p.name, p.path])).toEqual([
      ['A', ''],
      ['B', 'C:/Plugins/B.vst3'],
    ]);
  });
});

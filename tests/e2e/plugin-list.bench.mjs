// The plug-in dialog's list work in the real web view of velmor under Xvfb (`make bench` runs it),
// over 5,000 generated entries: the store's normalisation of the whole list (paths, duplicates,
// sort by name) and the displayed rows after one search keystroke.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root): node plugin-list.bench.mjs <velmor> [runs]
import { launchDesktop } from './support.mjs';

const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: plugin-list.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 15);
const ENTRIES = 5000;
const NORMALIZE_TARGET_MS = 50;
const KEYSTROKE_TARGET_MS = 5;

const app = await launchDesktop(velmor, { name: 'plugin list bench', deadlineMs: 3 * 60 * 1000 });
try {
  await app.main.waitForFunction(() => !!window.velmorPageFunctions, { timeout: 30000 });
  const result = await app.main.evaluate((entries, runs) => {
    const { normalizePluginList, pluginRowSources, filterPluginRows } = window.velmorPageFunctions;
    // Names in a shuffled order, a tenth of the files with a second class, some hand entries.
    const list = [];
    for (let i = 0; i < entries; i++) {
      const n = (i * 7919) % entries;
      const path = `C:\\Plugins\\Vendor ${n % 40}\\Plug ${n}.vst3`;
      list.push({ name: `Plug ${n} ${n % 3 === 0 ? 'Reverb' : 'Synth'}`, path, format: 'vst3', identifier: `ID${n}`, category: 'all' });
      if (n % 10 === 0) list.push({ name: `Plug ${n} Mono`, path, format: 'vst3', identifier: `ID${n}m`, category: 'all' });
    }
    const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
    const normalize = [];
    let normalized = [];
    for (let r = 0; r < runs; r++) {
      const t = performance.now();
      normalized = normalizePluginList(list);
      normalize.push(performance.now() - t);
    }
    // The rows' sources follow the list; a keystroke only filters them again.
    const sources = pluginRowSources(normalized);
    const keystroke = [];
    for (let r = 0; r < runs; r++) {
      const t = performance.now();
      filterPluginRows(sources, 'all', r % 2 === 0 ? 'r' : 're');
      keystroke.push(performance.now() - t);
    }
    return { count: normalized.length, normalize: median(normalize), keystroke: median(keystroke) };
  }, ENTRIES, runs);
  console.log(`plugin-list bench: normalizePluginList over ${result.count} entries ${result.normalize.toFixed(2)} ms (target under ${NORMALIZE_TARGET_MS} ms)`);
  console.log(`plugin-list bench: displayed rows after one keystroke ${result.keystroke.toFixed(2)} ms (target under ${KEYSTROKE_TARGET_MS} ms) (medians of ${runs})`);
} finally {
  await app.close();
}
process.exit(0);

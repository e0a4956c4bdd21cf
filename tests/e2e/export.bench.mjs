// PDF export of the 96-bar, 11-track full-song.gp5 in the real velmor under Xvfb (`make bench` runs
// it): from the click on File > Export PDF to the PDF file on disk, the save dialog answered by
// keys as a user does. The dialog's own part (from the click until it is gone) is shown beside it.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node export.bench.mjs <velmor executable> [runs]
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { answerFileDialog, chooseMenuItem, launchDesktop, openLink, sleep } from './support.mjs';

const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: export.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 3);
const SCORE = resolve(new URL('../../../shared/testdata/scores/audio/full-song.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`pdf export bench: skipped, ${SCORE} is missing`);
  process.exit(0);
}
const TARGET_MS = 10000;

const app = await launchDesktop(velmor, { name: 'export bench', args: [openLink(SCORE)], deadlineMs: 10 * 60 * 1000 });
const { main } = app;
await main.waitForFunction(() => {
  const s = window.velmorScore?.state();
  return !!s && s.tabs.length > 0 && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
}, { timeout: 120000, polling: 50 });
const out = join(app.profile.env.HOME, 'bench');
mkdirSync(out, { recursive: true });

const totals = [];
const dialogs = [];
for (let i = 0; i < runs; i++) {
  const path = join(out, `full-song-${i}.pdf`);
  // The click on the item itself is the start: the menu opening before it is not the export's.
  const clicked = Date.now();
  await chooseMenuItem(main, 'File', 'Export PDF');
  await answerFileDialog(path, { title: 'Save As' });
  dialogs.push(Date.now() - clicked);
  while (!existsSync(path) || statSync(path).size === 0) {
    if (Date.now() - clicked > 120000) throw new Error(`${path} was not written`);
    await sleep(20);
  }
  totals.push(Date.now() - clicked);
  await sleep(500);
}
const median = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
const m = median(totals);
console.log(`pdf export, full-song.gp5, menu click to file written: median ${m} ms of ${runs} (target under ${TARGET_MS} ms: ${m < TARGET_MS ? 'met' : 'missed'}) [${totals.join(' ')}]; of it the save dialog: median ${median(dialogs)} ms`);
await app.close();
process.exit(0);

// End to end: the library, the welcome card's recent files and the online tab catalog in the real
// velmor under Xvfb, with a fresh profile and the real engine.
//
// The catalog is a local HTTPS server of this script. Its certificate is made by openssl at run time.
// The catalog's requests go out from the desktop (Qt network over OpenSSL), which trusts the file
// named by SSL_CERT_FILE; the web view (Chromium 102) trusts through the NSS database in
// $HOME/.pki/nssdb (certutil from libnss3-tools), which the profile's HOME gets as well.
//
// Usage: node library.e2e.mjs <velmor executable> <screenshot folder>. Exits 77 without the scores.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, freePort, launchDesktop, noteToasts, privateFolder, sleep, toastShown, until } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: library.e2e.mjs <velmor> <screenshot folder>');
const SCORES = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const sources = {
  'chords.gp5': join(SCORES, 'guitarpro5/chords.gp5'),
  'chords.gpx': join(SCORES, 'guitarpro6/chords.gpx'),
  'notes.gp': join(SCORES, 'guitarpro7/notes.gp'),
  'timesig.musicxml': join(SCORES, 'musicxml-testsuite/11a-TimeSignatures.xml'),
};
if (Object.values(sources).some((p) => !existsSync(p))) {
  console.log('library e2e: skipped, the test scores are missing');
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const TOKEN = 'tok-7f3e9c1a-library-e2e';
const port = await freePort();
const profile = desktopProfile('library e2e', {
  env: { VELMOR_ENGINE_MODE: 'off', VELMOR_CATALOG_URL: `https://localhost:${port}/`, VELMOR_CATALOG_TOKEN: TOKEN },
});
const library = privateFolder(join(profile.root, 'scores'));
for (const [name, from] of Object.entries(sources)) copyFileSync(from, join(library, name));
writeFileSync(join(library, 'readme.txt'), 'not a score');
mkdirSync(join(library, 'e.gp'));
const downloads = privateFolder(join(profile.root, 'downloads'));

// --- the catalog server
const certs = privateFolder(join(profile.root, 'certs'));
const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
};
run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
  '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
  '-keyout', join(certs, 'key.pem'), '-out', join(certs, 'cert.pem')]);
const nssdb = privateFolder(join(profile.env.HOME, '.pki', 'nssdb'));
run('certutil', ['-N', '-d', `sql:${nssdb}`, '--empty-password']);
run('certutil', ['-A', '-d', `sql:${nssdb}`, '-n', 'velmor library e2e', '-t', 'C,,', '-i', join(certs, 'cert.pem')]);
profile.env.SSL_CERT_FILE = join(certs, 'cert.pem');

const tabs = {
  1: { id: 1, title: 'Song', format: 'gp', artist: { name: 'Band' }, file: sources['notes.gp'], disposition: 'attachment; filename="Song.gp"' },
  2: { id: 2, title: 'Song Two', format: 'gp', artist: null, file: sources['notes.gp'], disposition: 'attachment; filename="Song.gp"' },
  3: { id: 3, title: 'Setup', format: 'gp5', artist: null, file: sources['chords.gp5'], disposition: 'attachment; filename="x.exe"' },
  4: { id: 4, title: 'Huge', format: 'gp', artist: null, huge: true },
};
const summary = ({ id, title, format, artist }) => ({ id, title, format, artist });
const requests = [];
const server = createServer({ key: readFileSync(join(certs, 'key.pem')), cert: readFileSync(join(certs, 'cert.pem')) }, (req, res) => {
  const url = new URL(req.url, `https://localhost:${port}`);
  const cors = {
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type',
    'Access-Control-Allow-Methods': 'GET, POST, DELETE, OPTIONS',
    'Access-Control-Expose-Headers': 'Content-Disposition',
  };
  if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
  requests.push({ method: req.method, path: url.pathname, q: url.searchParams.get('q'), auth: req.headers.authorization });
  const json = (status, body) => res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
  if (url.pathname === '/api/tabs-search') {
    const q = (url.searchParams.get('q') ?? '').toLowerCase();
    return json(200, { hits: Object.values(tabs).filter((t) => t.title.toLowerCase().includes(q)).map(summary) });
  }
  if (url.pathname === '/api/tabs-popular') return json(200, { tabs: Object.values(tabs).map(summary) });
  if (url.pathname === '/api/tabs-favorites') return json(200, { tabs: [], totalDocs: 0, hasNextPage: false });
  const m = /^\/api\/tabs\/(\d+)\/(download|favorite)$/.exec(url.pathname);
  const tab = m && tabs[m[1]];
  if (!tab) return json(404, { error: 'Tab not found' });
  if (m[2] === 'favorite') return json(200, { ok: true });
  if (tab.huge) {
    // 60 MB without a length: the page has to stop reading by itself.
    res.writeHead(200, { ...cors, 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="Huge.gp"' });
    res.on('error', () => {});
    const piece = Buffer.alloc(1024 * 1024, 7);
    let left = 60;
    const push = () => {
      while (left > 0) {
        left -= 1;
        if (!res.write(piece)) return void res.once('drain', push);
      }
      res.end();
    };
    return push();
  }
  res.writeHead(200, { ...cors, 'Content-Type': 'application/octet-stream', 'Content-Disposition': tab.disposition }).end(readFileSync(tab.file));
});
await new Promise((done) => server.listen(port, '127.0.0.1', done));

// --- helpers
const state = (page) => page.evaluate(() => window.velmorScore?.state());
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) }).catch(() => {});

// Clicks the element of `selector` once it is there; one drawn again between being found and
// clicked is found again.
async function click(page, selector, options) {
  for (const until = Date.now() + 60000; ;) {
    const handle = await page.waitForSelector(selector, { timeout: 180000 });
    try {
      await handle.click(options);
      return;
    } catch (e) {
      if (!/detached/.test(e.message) || Date.now() > until) throw e;
    }
  }
}

// The same for the element of `selector` with this text.
async function clickByText(page, selector, text) {
  for (const until = Date.now() + 60000; ;) {
    const handle = await page.waitForFunction((sel, wanted) => [...document.querySelectorAll(sel)].find((el) => el.textContent.trim() === wanted && !el.disabled),
      { timeout: 180000 }, selector, text);
    try {
      await handle.asElement().click();
      return;
    } catch (e) {
      if (!/detached/.test(e.message) || Date.now() > until) throw e;
    }
  }
}

/** Waits until a render after `renders` drew a system, the way a user sees a score. */
async function drawnAfter(page, renders, timeout = 90000) {
  const outcome = await page.waitForFunction((n) => {
    const s = window.velmorScore?.state();
    if (!s) return false;
    if (s.failureShown) return 'failed';
    return window.velmorScore.renders > n && s.drawnSystems > 0 ? 'drawn' : false;
  }, { timeout, polling: 50 }, renders).then((h) => h.jsonValue());
  assert.equal(outcome, 'drawn');
}
const renders = (page) => page.evaluate(() => window.velmorScore?.renders ?? 0);

const panelRows = (page) => page.$$eval('[data-panel="library"] [data-library-item]', (rows) => rows.map((r) => r.querySelector('[class*="rowTitle"]')?.textContent ?? r.textContent));

// Each tab keeps its own panels: after a new tab the library may have to be opened again.
async function showLibrary(page) {
  if (!(await page.$('[data-panel="library"]'))) await click(page, '[data-action="library"]');
  await page.waitForSelector('[data-panel="library"]', { timeout: 180000 });
}

// The workspace takes the whole screen before anything is clicked in it: a click aimed while the
// window still grows from the welcome panel lands where the control was.
async function filledScreen(page) {
  const monitor = (await page.evaluate(async () => (await import('/native/core.js')).invoke('window:primary_monitor'))).size;
  await page.waitForFunction((w, h) => window.innerWidth * devicePixelRatio === w && window.innerHeight * devicePixelRatio === h,
    { timeout: 240000 }, monitor.width, monitor.height);
}

async function answerFolderDialog(path) {
  // Qt names the folder dialog by its mode; both names are waited for.
  const until = Date.now() + 90000;
  for (;;) {
    for (const title of ['Find Directory', 'Open', 'Select Folder']) {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).stdout.trim();
      if (found) return answerFileDialog(path, { title, timeoutMs: 90000 });
    }
    if (Date.now() > until) throw new Error('no folder dialog appeared');
    await sleep(100);
  }
}

const settingsFile = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app', 'user-settings.json');
const settings = () => JSON.parse(readFileSync(settingsFile, 'utf8'));

// ------------------------------------------------------------------ first start
let app = await launchDesktop(velmor, { profile, deadlineMs: 28 * 60 * 1000 });
let page = app.main;
await noteToasts(page);
try {
  await page.waitForSelector('[data-view="welcome"]', { timeout: 240000 });
  assert.match(await page.$eval('[data-view="welcome"]', (e) => e.textContent), /No recent files yet/);
  await shot(page, '01-welcome-empty');
  await click(page, '[data-action="new-score"]');
  await page.waitForFunction(() => window.velmorScore?.state().tabs.length === 1, { timeout: 240000 });
  assert.equal((await state(page)).tabs[0].label, 'Untitled', 'Empty project opens an Untitled tab');
  await filledScreen(page);

  // The downloads go to a folder of this run, set as a user would in the preferences.
  await chooseMenuItem(page, 'Settings', 'Preferences…');
  await clickByText(page, 'nav button', 'Files');
  await clickByText(page, '[data-preferences-page="files"] button', 'Add');
  await answerFolderDialog(library);
  await page.waitForFunction((dir) => document.querySelector('[data-preferences-page="files"]')?.textContent.includes(dir.split('/').pop()), { timeout: 180000 }, library);
  await page.keyboard.press('Escape');
  await click(page, '[data-action="library"]');
  await page.waitForSelector('[data-panel="library"]', { timeout: 180000 });
  const listed = await until('the library listing', async () => {
    const rows = await panelRows(page);
    return rows.length >= 3 ? rows : null;
  });
  assert.deepEqual([...listed].sort(), ['chords.gp5', 'chords.gpx', 'notes.gp'], 'exactly the three Guitar Pro files');
  await shot(page, '02-library-listed');

  // Opening a file from the list draws it in a new tab and moves it to the top of the list.
  const before = await renders(page);
  const last = listed[listed.length - 1];
  await click(page, `[data-panel="library"] [data-library-item$="/${last}"] button`);
  await drawnAfter(page, before);
  const opened = await state(page);
  assert.equal(opened.tabs.find((t) => t.id === opened.activeTabId)?.path, join(library, last), 'the opened file is the active tab');
  await until('the opened file at the top', async () => (await panelRows(page))[0] === last);

  // A favourite shows in the Favourite section.
  await click(page, `[data-panel="library"] [data-library-item$="/${last}"] button[aria-label="Add to favourites"]`);
  await click(page, '[data-panel="library"] [data-tab="favourite"]');
  await until('the favourite row', async () => (await panelRows(page)).includes(last));
  await shot(page, '03-favourite');

  // Open two more so the welcome card has three recents next time.
  for (const name of listed.filter((n) => n !== last)) {
    await showLibrary(page);
    await click(page, '[data-panel="library"] [data-tab="myLibrary"]');
    await page.waitForSelector(`[data-panel="library"] [data-library-item$="/${name}"]`, { timeout: 180000 });
    const r = await renders(page);
    await click(page, `[data-panel="library"] [data-library-item$="/${name}"] button`);
    await drawnAfter(page, r);
  }
} catch (e) {
  await shot(page, 'failure-first-start');
  throw e;
}
await app.close();

// ------------------------------------------------------------------ second start: the welcome card
const stored = settings();
const recentNames = Object.keys(stored.settings.library.fileLastOpened).map((p) => p.split('/').pop());
assert.equal(recentNames.length, 3);

app = await launchDesktop(velmor, { profile });
page = app.main;
await noteToasts(page);
try {
  await page.waitForSelector('[data-view="welcome"] [data-recent-path]', { timeout: 240000 });
  const rows = await page.$$eval('[data-recent-path]', (els) => els.map((e) => e.getAttribute('data-recent-path')));
  assert.equal(rows.length, 3, 'the card lists three recent files');
  await shot(page, '04-welcome-recents');

  // One of them is deleted: its click fails, the dialog offers to remove it.
  const gone = rows[1];
  rmSync(gone);
  await click(page, `[data-recent-path="${gone}"]`);
  await page.waitForSelector('[data-dialog="file-unavailable"]', { timeout: 180000 });
  await toastShown(page, 'Failed to open file');
  await shot(page, '05-unavailable');
  await clickByText(page, '[data-dialog="file-unavailable"] button', 'Remove from recent');
  await page.waitForFunction((p) => !document.querySelector(`[data-recent-path="${p}"]`) && !document.querySelector('[data-dialog="file-unavailable"]'), { timeout: 180000 }, gone);
  assert.equal((await page.$$('[data-recent-path]')).length, 2);

  // Open File works through the file dialog.
  await click(page, '[data-action="open-file"]');
  await answerFileDialog(join(library, 'chords.gpx'), { title: 'Open', timeoutMs: 90000 });
  await page.waitForFunction(() => window.velmorScore?.state().tabs.length === 1, { timeout: 240000 });
  await drawnAfter(page, 0);
  await filledScreen(page);

  // ---------------------------------------------------------------- the online catalog
  // Downloads go into this run's folder, chosen on the preferences' files page.
  await chooseMenuItem(page, 'Settings', 'Preferences…');
  await clickByText(page, 'nav button', 'Files');
  await click(page, '[data-preferences-page="files"] button');
  await answerFolderDialog(downloads);
  await page.waitForFunction((dir) => document.querySelector('[data-preferences-page="files"]')?.textContent.includes(dir), { timeout: 180000 }, downloads);
  await page.keyboard.press('Escape');
  await showLibrary(page);
  await click(page, '[data-panel="library"] [data-tab="online"]');
  const searchField = '[data-panel="library"] input[placeholder="Start searching tabs..."]';
  await page.waitForSelector(searchField, { timeout: 180000 });
  const searchesBefore = requests.filter((r) => r.path === '/api/tabs-search').length;
  const searches = () => requests.filter((r) => r.path === '/api/tabs-search').slice(searchesBefore);
  // The page notes when each keystroke arrived: on a busy display keys can come more than the
  // debounce apart, and such a pause may rightly ask the server.
  await page.$eval(searchField, (el) => {
    window.searchKeys = [];
    el.addEventListener('input', () => window.searchKeys.push({ q: el.value.trim(), at: performance.now() }));
  });
  await page.type(searchField, 'song', { delay: 20 });
  await until('the search for the whole text', async () => searches().some((r) => r.q === 'song'));
  await until('search rows', async () => (await panelRows(page)).includes('Song'));
  assert.equal(searches().at(-1)?.q, 'song', 'the search asks for the whole text');
  await shot(page, '06-search');

  // Downloads: Song.gp, then Song (1).gp for a second tab with the same server name.
  const download = async (id) => {
    const row = `[data-panel="library"] [data-library-item="${id}"]`;
    await page.waitForSelector(`${row} button[aria-label="Download tab"]`, { timeout: 180000 });
    await click(page, `${row} button[aria-label="Download tab"]`);
  };
  await download(1);
  await until('Song.gp', async () => existsSync(join(downloads, 'Song.gp')));
  await download(2);
  await until('Song (1).gp', async () => existsSync(join(downloads, 'Song (1).gp')));

  // A program's name from the server still gets a score extension.
  await click(page, `${searchField}`, { clickCount: 3 });
  await page.type(searchField, 'setup', { delay: 30 });
  await until('the Setup row', async () => (await panelRows(page)).includes('Setup'));
  await download(3);
  await until('x.exe.gp', async () => existsSync(join(downloads, 'x.exe.gp')));

  // 60 MB is refused and nothing is written.
  await click(page, `${searchField}`, { clickCount: 3 });
  await page.type(searchField, 'huge', { delay: 30 });
  await until('the Huge row', async () => (await panelRows(page)).includes('Huge'));
  // Every search so far came after a pause in the typing, once for each pause: a search the page
  // asked again, or late, for any text typed before is among them by now.
  const keys = await page.evaluate(() => window.searchKeys);
  const paused = keys.filter((k, i) => i === keys.length - 1 || keys[i + 1].at - k.at >= 280).map((k) => k.q);
  for (const s of searches()) assert.ok(paused.includes(s.q), `a search only after a pause of 300 ms: ${s.q} (${JSON.stringify(keys)})`);
  for (const q of new Set(searches().map((s) => s.q))) {
    assert.ok(searches().filter((s) => s.q === q).length <= paused.filter((p) => p === q).length, `one request per text: ${q}`);
  }
  assert.ok(searches().every((r) => r.auth === `Bearer ${TOKEN}`), 'the token goes to the catalog');
  await download(4);
  await toastShown(page, 'Download failed');
  assert.deepEqual(readdirSync(downloads).sort(), ['Song (1).gp', 'Song.gp', 'x.exe.gp']);
  assert.ok(!settings().settings.library.catalogDownloads['4'], 'a refused download is not recorded');
  await shot(page, '07-downloads');

  // Server stopped: a downloaded tab still opens from Downloaded, drawn.
  // Its connections go with it, the one of the refused download too, which the page may hold open.
  const closed = new Promise((done) => server.close(() => done()));
  server.closeAllConnections();
  await closed;
  await click(page, '[data-panel="library"] [data-tab="downloaded"]');
  await until('the downloaded rows', async () => (await panelRows(page)).length === 3);
  const r = await renders(page);
  await click(page, '[data-panel="library"] [data-library-item="1"] button');
  await drawnAfter(page, r);
  const offline = await state(page);
  assert.equal(offline.tabs.find((t) => t.id === offline.activeTabId)?.path, join(downloads, 'Song.gp'), 'the local download opened');
  await shot(page, '08-opened-offline');
} catch (e) {
  await shot(page, 'failure-second-start');
  const log = join(profile.logs, 'frontend_prod_logs.jsonl');
  if (existsSync(log)) console.error(readFileSync(log, 'utf8').split('\n').slice(-15).join('\n'));
  throw e;
}
await app.close();

// The token is nowhere on disk: not in the logs, not in the settings.
const filesBelow = (dir) => (existsSync(dir) ? readdirSync(dir).flatMap((n) => {
  const p = join(dir, n);
  return statSync(p).isDirectory() ? filesBelow(p) : [p];
}) : []);
for (const file of [...filesBelow(profile.logs), ...filesBelow(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'))]) {
  assert.ok(!readFileSync(file, 'latin1').includes(TOKEN), `the token is not written to ${file}`);
}
console.log('library e2e: ok');
process.exit(0);

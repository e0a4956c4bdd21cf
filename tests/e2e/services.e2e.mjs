// The maker's services from the real app: the legal documents and about dialogs, a bug report with
// its diagnostics archive and a pasted screenshot, and the usage reports with the endpoint down,
// up again and opted out. A local http server on 127.0.0.1 stands in for the servers; velmor is the
// build in build-e2e, whose addresses point at it.
//   node services.e2e.mjs <velmor of build-e2e> <port> <screenshot folder>
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { chooseMenuItem, launchDesktop, desktopProfile, openLink, listenWhenFree, privateFolder, sleep, waitFor } from './support.mjs';

const [velmor, portText, shots] = process.argv.slice(2);
if (!velmor || !existsSync(velmor)) {
  console.log(`services e2e: no velmor of the services build at ${velmor}; skipped`);
  process.exit(77);
}
const port = Number(portText);
mkdirSync(shots, { recursive: true });
const score = new URL('../../../shared/testdata/scores/guitarpro7/notes.gp', import.meta.url).pathname;

// ---- the stand-in servers ----
const state = { legalFails: false, reportFails: false, analyticsDown: true, analytics: [], reports: [] };
const documents = [
  { id: 1, code: 'USER_AGREEMENT', title: 'User agreement', content: 'Dear {name}, accepted on {currentDate}. {unknownWord}' },
  { id: 2, code: 'PRIVACY', title: 'Blank one', content: '   ' },
  { id: 3, code: 'PRIVACY', title: 'Privacy policy', content: 'We keep {name} as written.' },
];

const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type', 'Access-Control-Allow-Methods': 'GET, POST' };
const bodyOf = (req) => new Promise((resolve) => {
  const parts = [];
  req.on('data', (d) => parts.push(d));
  req.on('end', () => resolve(Buffer.concat(parts)));
});
const server = createServer(async (req, res) => {
  const answer = (status, json) => {
    res.writeHead(status, { ...cors, 'Content-Type': 'application/json' });
    res.end(json === undefined ? '' : JSON.stringify(json));
  };
  if (req.method === 'OPTIONS') return answer(204);
  const body = await bodyOf(req);
  if (req.url === '/api/legal') return state.legalFails ? answer(500, { error: 'down' }) : answer(200, { documents });
  if (req.url === '/api/send') {
    if (state.analyticsDown) return answer(503);
    state.analytics.push(JSON.parse(body.toString('utf8')));
    return answer(200, {});
  }
  if (req.url === '/api/feedback/bug-report') {
    const form = await new Request(`http://127.0.0.1${req.url}`, { method: 'POST', headers: req.headers, body }).formData();
    const parts = [];
    for (const [name, value] of form.entries()) {
      parts.push(typeof value === 'string' ? { name, text: value } : { name, file: value.name, bytes: Buffer.from(await value.arrayBuffer()) });
    }
    state.reports.push(parts);
    return state.reportFails ? answer(500, { error: 'x' }) : answer(200, { id: state.reports.length });
  }
  answer(404, { error: 'not here' });
});
await listenWhenFree(server, port);

// ---- the profile: a score to open and a 5 MiB engine log ----
const profile = desktopProfile('services e2e');
const copy = join(profile.root, 'notes.gp');
copyFileSync(score, copy);
privateFolder(profile.logs);
const engineLog = join(profile.logs, 'engine.jsonl');
const line = '{"ts":"2026-01-01T00:00:00Z","level":"info","event":"seeded","n":0000000}\n';
const lines = [];
for (let n = 0; lines.length * line.length < 5 * 1024 * 1024; n++) lines.push(line.replace('0000000', String(n).padStart(7, '0')));
writeFileSync(engineLog, lines.join(''), { mode: 0o600 });

const app = await launchDesktop(velmor, { profile, args: [openLink(copy)], deadlineMs: 18 * 60 * 1000 });
const page = app.main;
await page.waitForSelector('[data-velmor-menu-bar-trigger]', { timeout: 240000 });
// The workspace takes the whole screen before anything is clicked: a click aimed while the window
// still grows lands where the control was.
const monitor = (await page.evaluate(async () => (await import('/native/core.js')).invoke('window:primary_monitor'))).size;
await page.waitForFunction((w, h) => window.innerWidth * devicePixelRatio === w && window.innerHeight * devicePixelRatio === h,
  { timeout: 240000 }, monitor.width, monitor.height);
const shot = (name) => page.screenshot({ path: join(shots, `${name}.png`) });
const textShown = (text, timeout = 60000) => page.waitForFunction((t) => document.body.innerText.includes(t), { timeout }, text);
const closeDialog = async () => {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 180000 });
};
// Polls until `test` holds; the ceiling only guards against a hang.
const tabCount = () => page.evaluate(() => window.velmorScore?.state().tabs.length ?? 0);
// File > New Tab, once the tab is there.
async function newTab() {
  const before = await tabCount();
  await chooseMenuItem(page, 'File', 'New Tab');
  await waitFor(async () => (await tabCount()) === before + 1, 'the new tab');
}
const analyticsFile = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app', 'analytics.json');
const queued = () => (existsSync(analyticsFile) ? JSON.parse(readFileSync(analyticsFile, 'utf8')).queue ?? [] : []);

// ---- documentation and about ----
await chooseMenuItem(page, 'Help', 'Documentation');
await textShown('Dear User, accepted on ');
const listed = await page.$$eval('[role="dialog"] nav button', (b) => b.map((x) => x.textContent.trim()));
assert.deepEqual(listed, ['User agreement', 'Privacy policy'], 'blank documents are not listed');
assert.ok(await page.evaluate(() => /accepted on \d\d\.\d\d\.\d{4}\. \{unknownWord\}/.test(document.body.innerText)), 'agreement filled in');
await shot('documentation');
await closeDialog();
state.legalFails = true;
await chooseMenuItem(page, 'Help', 'Documentation');
await page.waitForFunction(() => document.querySelector('[role="alert"]')?.textContent.includes('Could not load documentation'), { timeout: 180000 });
await shot('documentation-error');
await closeDialog();

await chooseMenuItem(page, 'Help', 'About');
await textShown('Version 0.1.5 (Build 0022)');
await shot('about');
await closeDialog();

// ---- the bug report ----
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const pngFile = join(profile.root, 'shot.png');
writeFileSync(pngFile, png);
// xclip stays to serve the clipboard; it is ended with the script.
const clip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', pngFile], { stdio: 'ignore' });
process.on('exit', () => clip.kill());
// Pasted once xclip owns the clipboard and answers for it.
await waitFor(() => /image\/png/.test(spawnSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'],
  { encoding: 'utf8', timeout: 120000 }).stdout ?? ''), 'xclip to serve the clipboard');

await chooseMenuItem(page, 'Help', 'Report a Bug');
await page.waitForSelector('[role="dialog"] textarea', { timeout: 180000 });
await page.type('[role="dialog"] textarea', 'The mixer went quiet');
await page.focus('[role="dialog"] textarea');
// A real key press on the X display, so the web view pastes from the X clipboard.
const win = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.child.pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).pop();
spawnSync('xdotool', ['windowactivate', '--sync', win]);
spawnSync('xdotool', ['key', '--window', win, 'ctrl+v']);
await page.waitForFunction(() => /screenshot-\d+\.png/.test(document.querySelector('[role="dialog"]')?.innerText ?? ''), { timeout: 180000 });
assert.equal(await page.$eval('[role="dialog"] textarea', (t) => t.value), 'The mixer went quiet', 'pasting an image leaves the text alone');
await shot('bug-report');
const [send] = await page.$$('xpath///*[@role="dialog"]//button[normalize-space()="Send Report"]');
await send.click();
await textShown('Report sent');
await shot('bug-report-sent');

const report = state.reports.at(-1);
assert.deepEqual(report.map((p) => p.name), ['_payload', 'diagnosticsArchive', 'attachments'], 'form parts in order');
const payload = JSON.parse(report[0].text);
assert.equal(payload.description, 'The mixer went quiet');
assert.equal(payload.category, 'other');
assert.equal(payload.includeDiagnostics, true);
assert.equal(payload.diagnostics.appBuild, '0022');
assert.match(report[1].file, /^velmor-diagnostics-\d+\.zip$/);
assert.match(report[2].file, /^screenshot-\d+\.png$/);
const zip = join(profile.root, 'report.zip');
writeFileSync(zip, report[1].bytes);
const tested = spawnSync('unzip', ['-t', zip], { encoding: 'utf8' });
assert.equal(tested.status, 0, `unzip -t: ${tested.stdout}${tested.stderr}`);
const listing = spawnSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
assert.equal(listing[0], 'diagnostics.json');
assert.ok(listing.includes('logs/engine.jsonl') && listing.includes('user-settings.json'), listing.join(' '));
const engineEntry = spawnSync('unzip', ['-p', zip, 'logs/engine.jsonl'], { maxBuffer: 16 << 20 }).stdout;
assert.equal(engineEntry.length, 2097152, 'the engine log gives its last 2 MiB');
// The engine may have added lines since: the entry is the file's tail at the time of the report.
assert.ok(readFileSync(engineLog).includes(engineEntry), 'the entry is a piece of the log');

state.reportFails = true;
await chooseMenuItem(page, 'Help', 'Report a Bug');
await page.waitForSelector('[role="dialog"] textarea', { timeout: 180000 });
await page.type('[role="dialog"] textarea', 'Second try');
const [again] = await page.$$('xpath///*[@role="dialog"]//button[normalize-space()="Send Report"]');
await again.click();
await page.waitForFunction(() => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === 'x', { timeout: 180000 });
assert.equal(await page.$eval('[role="dialog"] textarea', (t) => t.value), 'Second try', 'a failed send keeps the text');
await shot('bug-report-failed');
const [cancel] = await page.$$('xpath///*[@role="dialog"]//button[normalize-space()="Cancel"]');
await cancel.click();
await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 180000 });

// ---- usage reports ----
// The endpoint has been down since the start: everything so far waits in the stored queue, in order,
// the first new tab's report too.
assert.equal(state.analytics.length, 0);
const nameOf = (r) => r.payload?.name ?? r.type;
const reportsTabOpened = (reports) => reports.filter((r) => nameOf(r) === 'tab_opened');
const queuedBefore = reportsTabOpened(queued()).length;
await newTab();
await waitFor(() => reportsTabOpened(queued()).length > queuedBefore, 'the new tab reported into the queue while the endpoint is down');
const waiting = queued().map(nameOf);
assert.equal(waiting[0], 'identify', `the oldest report first: ${waiting}`);
assert.ok(waiting.includes('app_installed'), waiting.join(' '));
assert.ok(waiting.indexOf('app_installed') < waiting.lastIndexOf('tab_opened'), `in the order they were made: ${waiting}`);
// Up again: the next report sends all that waited, in batches sent side by side (so not in order
// within one).
state.analyticsDown = false;
await newTab();
const count = (list, name) => list.filter((n) => n === name).length;
const allSent = () => {
  const sent = state.analytics.map(nameOf);
  return waiting.every((n) => count(sent, n) >= count(waiting, n)) && count(sent, 'tab_opened') > count(waiting, 'tab_opened');
};
await waitFor(allSent, 'the queued reports and the next one sent');
const names = state.analytics.map(nameOf);
assert.ok(names.filter((n) => n === 'tab_opened').length >= 3, `three tabs opened: ${names}`);
for (const r of state.analytics) {
  assert.equal(r.payload.website, '0b4a1c9e-2f6d-4e8a-9b1c-3d5e7f9a1b2c');
  assert.equal(r.payload.hostname, 'app.velmor.test');
}

// Cookies off: nothing more is queued or sent.
const settingsFile = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app', 'user-settings.json');
const cookiesStored = () => JSON.parse(readFileSync(settingsFile, 'utf8')).settings.cookiesEnabled;
const setCookies = async (on) => {
  await chooseMenuItem(page, 'Settings', 'Preferences');
  const cookies = await page.waitForSelector('xpath///*[@role="dialog"]//*[normalize-space()="Cookies"]', { timeout: 180000 });
  await cookies.click();
  await waitFor(() => cookiesStored() === on, `cookies ${on ? 'on' : 'off'} in the settings`);
  if (!on) await shot('cookies-off');
  await closeDialog();
};
await setCookies(false);
const before = state.analytics.length;
await newTab();
assert.deepEqual(queued(), [], 'the queue is empty');
// Cookies on again, and one more tab: a report made while they were off would be sent by now, before
// the one of this tab. (Reports made before they went off may still arrive after: a batch on its way
// is sent whole.)
await setCookies(true);
await newTab();
await waitFor(() => reportsTabOpened(state.analytics.slice(before)).length > 0, 'the report of the tab opened with cookies on');
const since = state.analytics.slice(before).map((r) => r.payload.name ?? r.type);
assert.deepEqual(since.filter((n) => n === 'tab_opened'), ['tab_opened'], `no reports of the tab opened while cookies were off: ${since}`);

await app.close();
server.close();
console.log('services e2e: passed');
process.exit(0);

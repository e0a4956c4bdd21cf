// Application updates from the real app: the start-up offer, the download with its progress, the
// completed note and the relaunch, a kept record of an update that was not applied, a seeded record
// of the running version, a package whose signature does not match, and an older release's signed
// package replayed under a newer version (refused, the reason shown). A local HTTPS server on
// 127.0.0.1 stands in for the update feed; velmor is the build in build-e2e, whose updater asks it
// and trusts the minisign key `make build-e2e` made. The desktop's own download is Qt network over
// OpenSSL, which reads the certificate given in SSL_CERT_FILE.
//   node updates.e2e.mjs <velmor of build-e2e> <port> <key folder> <screenshot folder>
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import assert from 'node:assert/strict';
import { desktopProfile, launchDesktop, listenWhenFree, privateFolder, sleep, within, waitFor } from './support.mjs';

const [velmor, portText, keys, shots] = process.argv.slice(2);
if (!velmor || !existsSync(velmor) || !existsSync(join(keys ?? '', 'velmor.key'))) {
  console.log(`updates e2e: no velmor of the services build at ${velmor} or no update key in ${keys}; skipped`);
  process.exit(77);
}
const port = Number(portText);
mkdirSync(shots, { recursive: true });

const run = (command, args) => {
  const r = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${command} ${args.join(' ')}: ${r.stderr}`);
};

// ---- the certificate and the packages ----
const work = privateFolder(desktopProfile('updates e2e files').root);
const cert = join(work, 'cert.pem');
run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
  '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(work, 'key.pem'), '-out', cert]);

const PACKAGE_BYTES = 3 * 1024 * 1024;
const packageFile = join(work, 'velmor-0.1.6.tar.gz');
writeFileSync(packageFile, randomBytes(PACKAGE_BYTES), { mode: 0o600 });
run('minisign', ['-S', '-s', join(keys, 'velmor.key'), '-m', packageFile, '-t', 'velmor 0.1.6']);
const signature = readFileSync(`${packageFile}.minisig`).toString('base64');
const packageBytes = readFileSync(packageFile);
// An older release, signed in its day with the same key: replayed under a newer version, it must
// be refused for what its signature says it is.
const oldPackageFile = join(work, 'velmor-0.1.4.tar.gz');
writeFileSync(oldPackageFile, randomBytes(64 * 1024), { mode: 0o600 });
run('minisign', ['-S', '-s', join(keys, 'velmor.key'), '-m', oldPackageFile, '-t', 'velmor 0.1.4']);
const oldSignature = readFileSync(`${oldPackageFile}.minisig`).toString('base64');
const oldPackageBytes = readFileSync(oldPackageFile);
// The same length with one byte changed: the signature no longer matches.
const tampered = Buffer.from(packageBytes);
tampered[tampered.length >> 1] ^= 0xff;

const FEATURES = ['Faster score opening', 'A tuner in the player bar'];
const state = { feedRequests: 0, tampered: false, replay: false };
// The package goes out in twenty pieces, each after the first only when the run asks for it, until
// the run has seen the download's progress on the way (the start-up check already fetches it in the
// background while the offer is shown); from then on whole.
const sending = new Set();
let packageFlows = false;
const sendPiece = (download) => {
  const { res, body, piece } = download;
  res.write(body.subarray(download.at, download.at + piece));
  download.at += piece;
  if (download.at < body.length) return;
  res.end();
  sending.delete(download);
};
const nextPieces = () => { for (const download of [...sending]) sendPiece(download); };
const wholePackage = () => {
  packageFlows = true;
  for (const download of [...sending]) while (sending.has(download)) sendPiece(download);
};
const base = `https://127.0.0.1:${port}`;
const server = createServer({ key: readFileSync(join(work, 'key.pem')), cert: readFileSync(cert) }, (req, res) => {
  const url = new URL(req.url, base);
  if (url.pathname === '/app-updates/latest.json') {
    state.feedRequests++;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    if (state.replay) {
      res.end(JSON.stringify({
        version: '0.1.7', notes: 'Replayed', url: `${base}/app-updates/velmor-0.1.7.tar.gz`, signature: oldSignature,
      }));
      return;
    }
    res.end(JSON.stringify({
      version: '0.1.6', build: 23, notes: 'Bug fixes', features: FEATURES, pub_date: '2026-12-01T00:00:00Z',
      url: `${base}/app-updates/velmor-0.1.6.tar.gz`, signature,
    }));
    return;
  }
  if (url.pathname === '/app-updates/velmor-0.1.7.tar.gz') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': oldPackageBytes.length });
    res.end(oldPackageBytes);
    return;
  }
  if (url.pathname === '/app-updates/velmor-0.1.6.tar.gz') {
    const body = state.tampered ? tampered : packageBytes;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    const download = { res, body, piece: Math.ceil(body.length / 20), at: 0 };
    sending.add(download);
    sendPiece(download);
    if (packageFlows) wholePackage();
    return;
  }
  res.writeHead(404).end();
});
await listenWhenFree(server, port);

const certDir = privateFolder(join(work, 'certs'));
writeFileSync(join(certDir, 'velmor-e2e.pem'), readFileSync(cert));
run('openssl', ['rehash', certDir]);
const env = { SSL_CERT_FILE: cert, SSL_CERT_DIR: certDir };
const bodyText = (page) => page.evaluate(() => document.body?.innerText ?? '').catch(() => '');
// Polls until `test` holds; the ceiling only guards against a hang.
// The page of `browser` that shows `text` (the main window's modal or the splash window's view).
async function pageShowing(app, text, timeout = 90000) {
  const { browser } = app;
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    for (const page of await browser.pages()) {
      if ((await bodyText(page)).includes(text)) return page;
    }
    await sleep(100);
  }
  const log = join(app.profile.logs, 'frontend_prod_logs.jsonl');
  const updateLines = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => /update/i.test(l)) : [];
  throw new Error(`no page shows "${text}"; the page logged: ${updateLines.join('\n')}`);
}
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) });

// velmor processes of a profile (its private HOME), found by their environment.
function velmorPids(profile) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readlinkSync(`/proc/${entry}/exe`).endsWith('/velmor')) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${profile.env.HOME}`)) {
        const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
        pids.push({ pid: Number(entry), ppid });
      }
    } catch {
      // gone, or not ours to read
    }
  }
  // The application, not the helpers it forks itself.
  return pids.filter((p) => !pids.some((q) => q.pid === p.ppid)).map((p) => p.pid);
}

// Closes the visible windows of a process as a window manager does (WM_DELETE_WINDOW in a
// WM_PROTOCOLS client message), so that it ends as a user ends it: the web view's storage is
// written out on the way.
function closeWindowsOf(pid) {
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  assert.ok(ids.length > 0, `a visible window of ${pid}`);
  const script = `
import sys
from Xlib import X, display
from Xlib.protocol import event
d = display.Display()
protocols = d.intern_atom('WM_PROTOCOLS')
for id in sys.argv[1:]:
    w = d.create_resource_object('window', int(id))
    w.send_event(event.ClientMessage(window=w, client_type=protocols,
                 data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
d.sync()
`;
  // Debian's python3, which the python3-xlib package serves (not a python3 of the user's own on PATH).
  const r = spawnSync('/usr/bin/python3', ['-c', script, ...ids], { encoding: 'utf8' });
  assert.equal(r.status, 0, `WM_DELETE_WINDOW sent: ${r.stderr}`);
}

// Ends a start through its page, as the application's own exit does: unlike a signal, this writes
// the web view's storage out.
async function exitThroughPage(app) {
  await app.main.evaluate(async () => (await import('/native/core.js')).invoke('process:exit', { code: 0 })).catch(() => {});
  await app.disconnect();
  assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
}

const relaunched = [];
try {
  // ---- the offer at start-up, the download and the relaunch ----
  const first = await launchDesktop(velmor, { name: 'updates e2e', env, deadlineMs: 18 * 60 * 1000 });
  const offer = await pageShowing(first, 'Update available');
  const offerText = await bodyText(offer);
  assert.ok(offerText.includes('Version 0.1.6 (Build 0023)'), `version and build shown: ${offerText}`);
  const features = await offer.$$eval('li', (items) => items.map((li) => li.textContent.trim()));
  for (const feature of FEATURES) assert.ok(features.includes(feature), `feature line "${feature}" in ${features}`);
  await shot(offer, 'available');

  const clickButton = (page, label) => page.evaluate((label) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
    if (!button) throw new Error(`no button "${label}"`);
    button.click();
  }, label);
  await clickButton(offer, 'Update now');
  // The bar is shown, so the next piece's progress is drawn.
  await offer.waitForSelector('[role="progressbar"]', { timeout: 240000 });
  nextPieces();
  await offer.waitForFunction(() => {
    const bar = document.querySelector('[role="progressbar"]');
    const now = Number(bar?.getAttribute('aria-valuenow'));
    return now > 0 && now < 100;
  }, { timeout: 240000 });
  await shot(offer, 'updating');
  wholePackage();
  await offer.waitForFunction(() => document.body.innerText.includes('Update completed'), { timeout: 240000 });
  await shot(offer, 'completed');
  const updatesDir = join(first.profile.root, 'data', 'com.velmor.app', 'updates', '0.1.6');
  assert.deepEqual(readFileSync(join(updatesDir, 'velmor-0.1.6.tar.gz')), packageBytes, 'the verified package is kept');

  const requestsBefore = state.feedRequests;
  const oldPid = first.child.pid;
  // The page may go with its process before the click's answer comes back.
  await clickButton(offer, 'Let’s get into it').catch((e) => {
    if (!/Target closed|Session closed|detached/i.test(String(e))) throw e;
  });
  await within(first.exited, 60000, 'the old velmor to exit on relaunch');
  await first.disconnect().catch(() => {});
  await waitFor(() => velmorPids(first.profile).length > 0, 'the relaunched velmor');
  const newPids = velmorPids(first.profile);
  assert.equal(newPids.length, 1, 'one relaunched velmor');
  assert.notEqual(newPids[0], oldPid, 'the relaunch is a new process');
  relaunched.push(newPids[0]);

  // 0.1.5 still runs: the kept record of 0.1.6 is dropped and nothing is shown, nor asked again.
  // The relaunch inherits the debugging port while the old process still holds it, so this start
  // is watched through its log, and the next start reads what it left.
  const prodLogPath = join(first.profile.logs, 'frontend_prod_logs.jsonl');
  const prodLog = () => (existsSync(prodLogPath) ? readFileSync(prodLogPath, 'utf8') : '');
  await waitFor(() => prodLog().includes('update not applied'), 'the relaunched start drops the record of 0.1.6 and logs it');
  assert.deepEqual(velmorPids(first.profile), newPids, 'the relaunched velmor still runs');
  // Its window closed as a user closes it: the dropped record reaches the disk on the way out, and
  // whatever the start asked of the feed has been asked once it has ended.
  closeWindowsOf(newPids[0]);
  await waitFor(() => velmorPids(first.profile).length === 0, 'the relaunched velmor to end with its window');
  relaunched.length = 0;
  assert.equal(state.feedRequests, requestsBefore, 'no feed request while a record was pending');

  // ---- a seeded record of the running version: the completed note, no feed request ----
  const seeding = await launchDesktop(velmor, { profile: first.profile, env });
  assert.equal(await seeding.main.evaluate(() => localStorage.getItem('velmor.pendingUpdateCompleted')), null, 'the record was dropped');
  await seeding.main.evaluate(() => localStorage.setItem('velmor.pendingUpdateCompleted', JSON.stringify({ version: '0.1.5', build: '0022' })));
  await exitThroughPage(seeding);
  const seededRequests = state.feedRequests;
  const seeded = await launchDesktop(velmor, { profile: first.profile, env });
  const note = await pageShowing(seeded, 'Update completed');
  assert.ok((await bodyText(note)).includes('0.1.5'), 'the completed note names the running version');
  await shot(note, 'seeded-completed');
  assert.equal(state.feedRequests, seededRequests, 'no feed request with a pending record');
  await seeded.close();

  // ---- a package whose signature does not match: the error view ----
  state.tampered = true;
  const fresh = await launchDesktop(velmor, { name: 'updates e2e tampered', env });
  const offered = await pageShowing(fresh, 'Update available');
  await clickButton(offered, 'Update now');
  const failed = await pageShowing(fresh, 'Couldn\'t check for updates');
  const failedText = await bodyText(failed);
  assert.ok(/signature/i.test(failedText), `the error names the signature: ${failedText}`);
  await shot(failed, 'tampered');
  assert.equal(existsSync(join(fresh.profile.root, 'data', 'com.velmor.app', 'updates', '0.1.6')), false, 'nothing of it is kept');
  await fresh.close();

  // ---- an old signed package offered as 0.1.7: refused for the version its signature names ----
  state.tampered = false;
  state.replay = true;
  const replayed = await launchDesktop(velmor, { name: 'updates e2e replayed', env });
  const replayOffer = await pageShowing(replayed, 'Update available');
  assert.ok((await bodyText(replayOffer)).includes('Version 0.1.7'), 'the feed offers 0.1.7');
  await clickButton(replayOffer, 'Update now');
  const refused = await pageShowing(replayed, 'Couldn\'t check for updates');
  const refusedText = await bodyText(refused);
  assert.ok(refusedText.includes('the package is signed as velmor 0.1.4, not as the offered version 0.1.7'),
    `the reason is shown: ${refusedText}`);
  await shot(refused, 'replayed');
  assert.equal(existsSync(join(replayed.profile.root, 'data', 'com.velmor.app', 'updates', '0.1.7')), false, 'nothing of it is kept');
  await replayed.close();
  console.log('updates e2e: passed');
} finally {
  for (const pid of relaunched) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already ended
    }
  }
  server.close();
}
process.exit(0);

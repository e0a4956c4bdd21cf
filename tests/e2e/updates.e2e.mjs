// Application updates from the real app: the start-up offer, the download with its progress, the
// install and the relaunch into the new programs' folder (a package of the programs' folder whose
// velmor is the same build made as 0.1.6: it comes up and says "Update completed"), a package whose
// velmor cannot start (rolled back: the old folder and version run again and say why), a seeded
// record of the running version, a package whose signature does not match, and an older release's
// signed package replayed under a newer version (refused, the reason shown). A local HTTPS server
// on 127.0.0.1 stands in for the update feed; velmor is the build in build-e2e, whose updater asks
// it and trusts the minisign key `make build-e2e` made. The desktop's own download is Qt network
// over OpenSSL, which reads the certificate given in SSL_CERT_FILE.
//   node updates.e2e.mjs <velmor of build-e2e> <port> <key folder> <screenshot folder> <velmor built as 0.1.6>
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createRequire } from 'node:module';
import { basename, dirname, join } from 'node:path';
import { randomBytes } from 'node:crypto';
import assert from 'node:assert/strict';
import { debuggerEndpoint, desktopProfile, launchDesktop, listenWhenFree, ownPrograms, privateFolder, sleep, within, waitFor } from './support.mjs';

const puppeteer = createRequire(new URL('../../ui/package.json', import.meta.url))('puppeteer-core');

const [velmor, portText, keys, shots, nextVelmor] = process.argv.slice(2);
if (!velmor || !existsSync(velmor) || !existsSync(join(keys ?? '', 'velmor.key')) || !nextVelmor || !existsSync(nextVelmor)) {
  console.log(`updates e2e: no velmor of the services build at ${velmor}, no update key in ${keys} or no next velmor at ${nextVelmor}; skipped`);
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

// Hard links where the file system allows, else copies.
function linkTree(from, to) {
  mkdirSync(to, { recursive: true, mode: 0o700 });
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    const source = join(from, entry.name);
    const target = join(to, entry.name);
    if (entry.isDirectory()) linkTree(source, target);
    else {
      try { linkSync(source, target); } catch { copyFileSync(source, target); }
    }
  }
}
// A programs' folder of the build with `velmor` put in place by `writeVelmor`, packed as a release
// packs it and signed as 0.1.6.
function signedPackage(name, writeVelmor) {
  const folder = join(work, `${name}-programs`);
  linkTree(dirname(velmor), folder);
  const program = join(folder, 'velmor');
  spawnSync('rm', ['-f', program]);
  writeVelmor(program);
  const file = join(work, `${name}.tar.gz`);
  run('tar', ['--format', 'posix', '-czf', file, '-C', folder, '.']);
  run('minisign', ['-S', '-s', join(keys, 'velmor.key'), '-m', file, '-t', 'velmor 0.1.6']);
  return { bytes: readFileSync(file), signature: readFileSync(`${file}.minisig`).toString('base64') };
}
// The next release: this build's programs with its velmor made as 0.1.6.
const good = signedPackage('velmor-0.1.6', (program) => copyFileSync(nextVelmor, program));
// A release whose velmor is damaged (cut short): it cannot start, and the update is rolled back.
const damaged = signedPackage('velmor-0.1.6-damaged', (program) => {
  writeFileSync(program, readFileSync(nextVelmor).subarray(0, 64 * 1024), { mode: 0o755 });
});
const signature = good.signature;
const packageBytes = good.bytes;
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
const state = { feedRequests: 0, tampered: false, replay: false, damaged: false };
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
      url: `${base}/app-updates/velmor-0.1.6.tar.gz`, signature: state.damaged ? damaged.signature : signature,
    }));
    return;
  }
  if (url.pathname === '/app-updates/velmor-0.1.7.tar.gz') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': oldPackageBytes.length });
    res.end(oldPackageBytes);
    return;
  }
  if (url.pathname === '/app-updates/velmor-0.1.6.tar.gz') {
    const body = state.tampered ? tampered : state.damaged ? damaged.bytes : packageBytes;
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

// Ends a start through its page, as the application's own exit does: unlike a signal, this writes
// the web view's storage out.
async function exitThroughPage(app) {
  await app.main.evaluate(async () => (await import('/native/core.js')).invoke('process:exit', { code: 0 })).catch(() => {});
  await app.disconnect();
  assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
}

// A programs' folder of its own for a start (hard links of the build's), which its update changes.
const programsCopy = (name) => {
  linkTree(dirname(velmor), join(work, name, 'bin'));
  return join(work, name, 'bin', 'velmor');
};
// Connects to the velmor that runs as `pid` now, over the debugging port its environment names.
async function attach(pid, profile) {
  const entry = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((e) => e.startsWith('QTWEBENGINE_REMOTE_DEBUGGING='));
  const port = entry.split(':').pop();
  const browser = await puppeteer.connect({ browserWSEndpoint: await debuggerEndpoint(port, 240000), defaultViewport: null });
  return { browser, profile };
}
const clickButton = (page, label) => page.evaluate((label) => {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  if (!button) throw new Error(`no button "${label}"`);
  button.click();
}, label);
// The page may go with its process before the click's answer comes back.
const clickGoing = (page, label) => clickButton(page, label).catch((e) => {
  if (!/Target closed|Session closed|detached|Execution context was destroyed/i.test(String(e))) throw e;
});
const stagedBeside = (programs) => join(dirname(programs), `.${basename(programs)}.update-0.1.6`);
const sameBytes = (a, b) => readFileSync(a).equals(readFileSync(b));

const relaunched = [];
try {
  // ---- the offer at start-up, the download, the install and the relaunch into 0.1.6 ----
  const appliedSource = programsCopy('applied');
  const first = await launchDesktop(appliedSource, { name: 'updates e2e', env, deadlineMs: 27 * 60 * 1000 });
  const programs = realpathSync(dirname(ownPrograms(appliedSource)));
  const offer = await pageShowing(first, 'Update available');
  const offerText = await bodyText(offer);
  assert.ok(offerText.includes('Version 0.1.6 (Build 0023)'), `version and build shown: ${offerText}`);
  const features = await offer.$$eval('li', (items) => items.map((li) => li.textContent.trim()));
  for (const feature of FEATURES) assert.ok(features.includes(feature), `feature line "${feature}" in ${features}`);
  await shot(offer, 'available');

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
  // Installed is not completed: the new version has not run yet.
  const installed = await pageShowing(first, 'Restart to finish the update', 300000);
  const installedText = await bodyText(installed);
  assert.ok(!installedText.includes('Update completed'), `nothing says completed before 0.1.6 runs: ${installedText}`);
  await shot(installed, 'installed');
  const updatesDir = join(first.profile.root, 'data', 'com.velmor.app', 'updates', '0.1.6');
  assert.deepEqual(readFileSync(join(updatesDir, 'velmor-0.1.6.tar.gz')), packageBytes, 'the verified package is kept');
  const staged = stagedBeside(programs);
  assert.ok(sameBytes(join(staged, 'velmor'), nextVelmor), 'the package is unpacked beside the programs folder');
  assert.ok(sameBytes(join(programs, 'velmor'), velmor), 'the running programs are untouched until the relaunch');

  const requestsBefore = state.feedRequests;
  const oldPid = first.child.pid;
  await clickGoing(installed, 'Restart now');
  // The old process ends its application, puts 0.1.6 in place and starts it, and ends once it came up.
  assert.deepEqual(await within(first.exited, 300000, 'the old velmor to end once 0.1.6 came up'), { code: 0, signal: null });
  await first.disconnect().catch(() => {});
  const newPids = velmorPids(first.profile);
  assert.equal(newPids.length, 1, 'one relaunched velmor');
  assert.notEqual(newPids[0], oldPid, 'the relaunch is a new process');
  relaunched.push(newPids[0]);
  assert.equal(readlinkSync(`/proc/${newPids[0]}/exe`), join(programs, 'velmor'), 'it runs from the programs folder');
  assert.ok(sameBytes(join(programs, 'velmor'), nextVelmor), 'the programs folder holds 0.1.6');
  assert.ok(sameBytes(join(programs, 'velmor_engine'), join(dirname(velmor), 'velmor_engine')), 'with the whole package');
  assert.equal(existsSync(staged), false, 'the old folder is removed once 0.1.6 is up');
  const next = await attach(newPids[0], first.profile);
  const completed = await pageShowing(next, 'Update completed');
  const completedText = await bodyText(completed);
  assert.ok(completedText.includes('0.1.6'), `the completed note names 0.1.6: ${completedText}`);
  await shot(completed, 'completed');
  assert.equal(state.feedRequests, requestsBefore, 'no feed request while a record was pending');
  await next.browser.disconnect();
  process.kill(newPids[0], 'SIGTERM');
  await waitFor(() => velmorPids(first.profile).length === 0, 'the relaunched velmor to end');
  relaunched.length = 0;

  // ---- a package whose velmor cannot start: rolled back, the old version runs and says why ----
  state.damaged = true;
  const rollSource = programsCopy('rolled-back');
  const roll = await launchDesktop(rollSource, { name: 'updates e2e rolled back', env });
  const rollPrograms = realpathSync(dirname(ownPrograms(rollSource)));
  const rollOffer = await pageShowing(roll, 'Update available');
  await clickButton(rollOffer, 'Update now');
  const rollInstalled = await pageShowing(roll, 'Restart to finish the update', 300000);
  const outcomeFile = join(roll.profile.logs, 'update-outcome.json');
  assert.equal(existsSync(outcomeFile), false);
  await clickGoing(rollInstalled, 'Restart now');
  await roll.disconnect().catch(() => {});
  // The same process, once the roll-back is written down, is the old velmor again.
  await waitFor(() => existsSync(outcomeFile), 'the roll-back to be written down', 300000);
  const back = await attach(roll.child.pid, roll.profile);
  const notApplied = await pageShowing(back, 'Update not applied');
  const notAppliedText = await bodyText(notApplied);
  assert.ok(notAppliedText.includes('Velmor 0.1.6 (Build 0023) did not start, so Velmor 0.1.5 was put back.'), `the roll-back is shown: ${notAppliedText}`);
  assert.match(notAppliedText, /velmor 0\.1\.6 (could not be started|ended before its window came up)/, 'with its reason');
  await shot(notApplied, 'rolled-back');
  assert.equal(readlinkSync(`/proc/${roll.child.pid}/exe`), join(rollPrograms, 'velmor'));
  assert.ok(sameBytes(join(rollPrograms, 'velmor'), velmor), 'the old velmor is back in the programs folder');
  assert.equal(existsSync(stagedBeside(rollPrograms)), false, 'the damaged folder is removed');
  await back.browser.disconnect();
  roll.child.kill('SIGTERM');
  await within(roll.exited, 60000, 'the restored velmor to end');
  state.damaged = false;

  // ---- a seeded record of the running version: the completed note, no feed request ----
  const seeding = await launchDesktop(velmor, { name: 'updates e2e seeded', env });
  assert.equal(await seeding.main.evaluate(() => localStorage.getItem('velmor.pendingUpdateCompleted')), null, 'no record yet');
  await seeding.main.evaluate(() => localStorage.setItem('velmor.pendingUpdateCompleted', JSON.stringify({ version: '0.1.5', build: '0022' })));
  await exitThroughPage(seeding);
  const seededRequests = state.feedRequests;
  const seeded = await launchDesktop(velmor, { profile: seeding.profile, env });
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

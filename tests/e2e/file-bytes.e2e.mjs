// End to end: a file's bytes reach the page of the real velmor as binary. The page's fs.readFile
// reads files of 0, 1, 3 and about a million bytes and a real score byte for byte (SHA-256 against
// the files on disk), through the held-bytes address; a token works once; pages of other origins
// (about:blank, data:, a local http server's page, by XHR, image and navigation) are refused without
// using a token up; refusals of the read keep their texts; a file above 16 MiB is refused in text
// form, naming the binary form, and read as binary; no log holds a token.
// Usage: node file-bytes.e2e.mjs <velmor executable>
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, freePort, invokeIn, launchDesktop, pageWhere, privateFolder } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: file-bytes.e2e.mjs <velmor>');
const score = resolve(new URL('../../../shared/testdata/scores/audio/syncpoints-testfile.gp', import.meta.url).pathname);
if (!existsSync(score)) {
  console.log(`file bytes e2e: skipped, the test score is not at ${score}`);
  process.exit(77);
}

const profile = desktopProfile('file bytes e2e');
const work = privateFolder(join(profile.root, 'work'));
const fileOf = (name, bytes) => {
  const path = join(work, name);
  writeFileSync(path, bytes, { mode: 0o600 });
  return path;
};
const reads = [
  { name: 'an empty file', path: fileOf('empty', Buffer.alloc(0)) },
  { name: 'one byte', path: fileOf('one', Buffer.from([0xff])) },
  { name: 'three bytes', path: fileOf('three', Buffer.from([0x00, 0x80, 0x0a])) },
  { name: 'about 1 MiB of random bytes', path: fileOf('random.bin', randomBytes((1 << 20) + 5)) },
  { name: 'a real score', path: score },
];
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const HELD = 'velmor-app://localhost/velmor-held-bytes/';

const app = await launchDesktop(velmor, { profile, deadlineMs: 660000 });
const { main } = app;

// Every held-bytes address the page asks for, so the run can tell the binary path was taken and
// look for the tokens in the logs afterwards.
await main.evaluate(() => {
  window.heldAddresses = [];
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (String(url).includes('/velmor-held-bytes/')) window.heldAddresses.push(String(url));
    return open.call(this, method, url, ...rest);
  };
});

// The page's own fs.readFile; the digest is taken in the page so megabytes do not cross the
// debugging connection.
const readInPage = (path, options) => main.evaluate(async (path, options) => {
  const { fs } = await import('/native/plugins.js');
  try {
    const bytes = await fs.readFile(path, options);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { uint8: bytes instanceof Uint8Array, length: bytes.length, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
  } catch (e) {
    return { error: e instanceof Error ? `Error: ${e.message}` : e };
  }
}, path, options);

for (const { name, path } of reads) {
  const onDisk = readFileSync(path);
  assert.deepEqual(await readInPage(path), { uint8: true, length: onDisk.length, sha256: sha256(onDisk) }, name);
}
assert.equal((await main.evaluate(() => window.heldAddresses)).length, reads.length, 'every read came as binary');

// XHR of an address in a page: what loaded, or that it failed.
const xhrIn = (page, url) => page.evaluate((url) => new Promise((done) => {
  const xhr = new XMLHttpRequest();
  try {
    xhr.open('GET', url, true);
  } catch (e) {
    done(`refused: ${e.name}`);
    return;
  }
  xhr.responseType = 'arraybuffer';
  xhr.onload = () => done(`loaded ${xhr.response.byteLength} bytes`);
  xhr.onerror = () => done('failed');
  xhr.send();
}), url);
const holdIn = async (path) => {
  const held = await invokeIn(main, 'fs:read_file', { path, binary: true });
  assert.equal(held.ok, true, JSON.stringify(held));
  assert.match(held.value.token, /^[0-9a-f]{32}$/);
  return held.value;
};
const three = reads[2].path;

// A token gives its bytes once; an unknown token, and the address without one, give nothing (not
// the start page the asset table falls back to).
const once = await holdIn(three);
assert.equal(once.length, 3);
assert.equal(await xhrIn(main, HELD + once.token), 'loaded 3 bytes');
assert.equal(await xhrIn(main, HELD + once.token), 'failed', 'a token fetched twice');
assert.equal(await xhrIn(main, HELD + randomBytes(16).toString('hex')), 'failed', 'a token never given');
assert.equal(await xhrIn(main, HELD), 'failed');
assert.equal(await xhrIn(main, HELD.slice(0, -1)), 'failed');

// Pages of other origins: a window of ours on about:blank, then navigated to a data: page and to a
// page of a local http server. The loads are refused, and the token is still there for the
// application's page afterwards: the refusal came before it was looked up.
const server = createServer((_, res) => {
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
});
const port = await freePort();
await new Promise((r) => server.listen(port, '127.0.0.1', r));
assert.deepEqual(await invokeIn(main, 'webview:create_webview_window', { label: 'elsewhere-1', options: { url: 'about:blank' } }),
  { ok: true, value: null });
const foreign = await pageWhere(app.browser, (u) => u === 'about:blank', 'on about:blank');
const imageIn = (page, url) => page.evaluate((url) => new Promise((done) => {
  const img = new Image();
  img.onload = () => done('loaded');
  img.onerror = () => done('failed');
  img.src = url;
}), url);
const kept = await holdIn(three);
const origins = [
  ['about:blank', null],
  ['a data: page', 'data:text/html,<p>data</p>'],
  ['a local http page', `http://127.0.0.1:${port}/`],
];
for (const [origin, address] of origins) {
  if (address) await foreign.goto(address, { waitUntil: 'load', timeout: 240000 });
  assert.equal(await xhrIn(foreign, HELD + kept.token), 'failed', `XHR from ${origin}`);
  assert.equal(await imageIn(foreign, HELD + kept.token), 'failed', `an image from ${origin}`);
}
const navigated = await foreign.goto(HELD + kept.token, { timeout: 240000 }).then((r) => `navigated: ${r?.status()}`, () => 'refused');
assert.equal(navigated, 'refused', 'a navigation to the address');
assert.equal(await xhrIn(main, HELD + kept.token), 'loaded 3 bytes', 'the refused loads used nothing up');
assert.deepEqual(await invokeIn(main, 'window:destroy', { label: 'elsewhere-1' }), { ok: true, value: null });
server.close();

// Refusals of the read itself: the same texts with and without binary, and from fs.readFile.
const refusals = [
  { name: 'a path through ..', args: { path: `${work}/../work/three` }, error: `forbidden path: ${work}/../work/three` },
  { name: 'a missing file', args: { path: join(work, 'missing') },
    error: `failed to open file ${join(work, 'missing')}: No such file or directory` },
  { name: 'a device', args: { path: '/dev/zero' }, error: 'failed to read file /dev/zero: it is a character device, not a regular file' },
  { name: 'a folder', args: { path: work }, error: `failed to read file ${work}: it is a directory, not a regular file` },
  { name: 'an unknown base folder', args: { path: 'three', options: { baseDir: 'Elsewhere' } }, error: 'unknown base directory: Elsewhere' },
];
for (const { name, args, error } of refusals) {
  assert.deepEqual(await invokeIn(main, 'fs:read_file', args), { ok: false, error }, `${name}, base64`);
  assert.deepEqual(await invokeIn(main, 'fs:read_file', { ...args, binary: true }), { ok: false, error }, `${name}, binary`);
  assert.deepEqual(await readInPage(args.path, args.options), { error }, `${name}, fs.readFile`);
}
assert.deepEqual(await invokeIn(main, 'fs:read_file', { path: three, binary: 'yes' }),
  { ok: false, error: 'invalid args for command fs:read_file: binary must be true or false' });

// A file above 16 MiB in text form (base64 from fs:read_file without binary) is refused from its
// size with the way to read it; as binary it is read. The text form's answer would stall the
// windows' thread while the bridge carries it.
const forty = join(work, 'forty.gp');
writeFileSync(forty, Buffer.alloc(0), { mode: 0o600 });
truncateSync(forty, 40 * 1024 * 1024);
const textRefusal = (command, form) => `failed to read file ${forty}: it is 41943040 bytes, and ${command} answers at most `
  + `16777216 bytes ${form}; read it as binary (fs:read_file with binary: true)`;
assert.deepEqual(await invokeIn(main, 'fs:read_file', { path: forty }), { ok: false, error: textRefusal('fs:read_file', 'as base64 text') });
assert.deepEqual(await readInPage(forty), { uint8: true, length: 40 * 1024 * 1024, sha256: sha256(Buffer.alloc(40 * 1024 * 1024)) },
  'the same file read as binary');
assert.deepEqual(await invokeIn(main, 'fs:read_tail', { path: forty, maxBytes: 16 * 1024 * 1024 + 1 }),
  { ok: false, error: 'invalid args for command fs:read_tail: maxBytes must be a whole number from 0 to 16777216' });

// No token reaches a log of the run or the program's output.
const tokens = (await main.evaluate(() => window.heldAddresses)).map((u) => u.slice(HELD.length)).filter((t) => /^[0-9a-f]{32}$/.test(t));
assert.ok(tokens.includes(once.token) && tokens.includes(kept.token) && tokens.length > reads.length);
const logs = readdirSync(profile.logs).map((name) => readFileSync(join(profile.logs, name), 'utf8')).join('\n');
for (const token of tokens) {
  assert.ok(!logs.includes(token), `a log holds token ${token}`);
  assert.ok(!app.stderrText.includes(token), `velmor's output holds token ${token}`);
}

// The refused fetches above are the page's only errors.
assert.deepEqual(app.pageErrors.filter((e) => !e.startsWith('Failed to load resource:')), []);
await app.close();
console.log('file bytes e2e: ok');

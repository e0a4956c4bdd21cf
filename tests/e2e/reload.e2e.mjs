// End to end: the page's bridge when the real velmor's main page is replaced by a new document on
// the same web channel. Whatever the desktop still owes the document before (the answer of a message
// box it left open, the answers to the calls it was making when the reload cut it off) never reaches
// the new one: the new document boots as the first did, each of its calls gets its own answer, and
// its console has no complaint of the channel. A link to a place in the page keeps its document, and
// with it the answer owed to it.
// Usage: node reload.e2e.mjs <velmor executable>
import assert from 'node:assert/strict';
import { invokeIn, launchDesktop, sleep, visibleWindows, xdotool } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: reload.e2e.mjs <velmor>');

const app = await launchDesktop(velmor, { name: 'reload e2e', env: { VELMOR_ENGINE_MODE: 'off' }, deadlineMs: 660000 });
const page = app.main;
const firstBoot = app.boot;

// What the web channel's client says when a message is not for any call or object it has.
const channelComplaints = [];
page.on('console', (m) => {
  if (/Unhandled signal|Unhandled property update|execCallbacks|invalid message received|Invalid response/.test(m.text()))
    channelComplaints.push(`${m.type()}: ${m.text()}`);
});

// Every new document calls at once, as its start-up does, while answers owed to the one before
// may still arrive; each answer names its call.
const EARLY_CALLS = 40;
await page.evaluateOnNewDocument((count) => {
  if (location.protocol !== 'velmor-app:') return;
  // A script of this kind has no base address of its own: the module is named in full.
  window.__earlyAnswers = import(new URL('/native/core.js', location.href).href).then(({ invoke }) =>
    Promise.all(Array.from({ length: count }, (_, i) => invoke('path:join', { paths: ['early', String(i)] }))));
}, EARLY_CALLS);

// A new document boots as the first did, and its early calls each got their own answer.
async function newDocumentBooted(what) {
  await page.waitForFunction(() => window.velmorBoot !== undefined && window.__earlyAnswers !== undefined, { timeout: 240000 });
  assert.deepEqual(await page.evaluate(() => window.velmorBoot), firstBoot, `${what}: the new document boots as the first`);
  assert.deepEqual(await page.evaluate(() => window.__earlyAnswers),
    Array.from({ length: EARLY_CALLS }, (_, i) => `early/${i}`), `${what}: each early call gets its own answer`);
}

// Polls until `test` holds; the ceiling only guards against a hang.
async function until(test, ms = 90000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (test()) return true;
  return test();
}

async function untilShown(title) {
  if (!(await until(() => visibleWindows(title).length > 0))) throw new Error(`no "${title}" window appeared`);
}

// Presses `key` in the window titled `title` until it is gone: the key goes once the window has the
// keyboard, and again only when the window is still there a good while later (a key lost to a busy
// display).
async function pressUntilGone(title, key) {
  for (const end = Date.now() + 180000; Date.now() < end;) {
    const id = visibleWindows(title).at(-1);
    if (!id) return;
    xdotool('windowfocus', '--sync', id);
    await until(() => xdotool('getwindowfocus').stdout.trim() === id, 10000);
    xdotool('key', key);
    await until(() => !visibleWindows(title).includes(id), 10000);
  }
  throw new Error(`the "${title}" window took no ${key}`);
}

// The web view's question whether to leave a page that asks before it is left.
const LEAVE_QUESTION = 'Javascript Confirm - velmor-app://localhost/index.html';

// The call number of the held answer: the page's bridge module numbers its calls from 1 up, so
// none of a document's own calls can be taken for it.
const HELD_CALL = -1;
const PING = 'reload-check://ping';

// Records, in the page's current document, what reaches it of the held answer and of pings: from
// now on when `fresh`, else from when the document began to record.
const record = (fresh = false) => page.evaluate(async (held, ping, fresh) => {
  if (fresh || !window.__reached) window.__reached = { heldAnswers: [], pings: [] };
  if (window.__recording) return;
  window.__recording = true;
  const bridge = await window.__VELMOR_BRIDGE__;
  bridge.settled.connect((callId, ok, value) => { if (callId === held) window.__reached.heldAnswers.push({ ok, value }); });
  bridge.event.connect((name, payload) => { if (name === ping) window.__reached.pings.push(JSON.parse(payload)); });
}, HELD_CALL, PING, fresh);

const navigations = [
  {
    name: 'a reload from outside the page',
    navigate: () => page.reload({ waitUntil: 'load', timeout: 240000 }),
    newDocument: true,
    reached: { heldAnswers: [], pings: [] },
  },
  {
    name: 'the page reloading itself',
    navigate: async () => {
      await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 240000 }), page.evaluate(() => { setTimeout(() => location.reload(), 0); })]);
    },
    newDocument: true,
    reached: { heldAnswers: [], pings: [] },
  },
  {
    // The page asks before it is left (as it does with unsaved changes), and the user stays.
    name: 'a reload the user calls off',
    navigate: async () => {
      const cdp = await page.createCDPSession();
      // The question needs the user to have acted in the page: this evaluation counts as that.
      await cdp.send('Runtime.evaluate', {
        userGesture: true,
        expression: "addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; }, { once: true })",
      });
      await cdp.detach();
      // Never comes to an end: the reload is called off.
      page.reload({ timeout: 0 }).catch(() => undefined);
      await untilShown(LEAVE_QUESTION);
      await pressUntilGone(LEAVE_QUESTION, 'Escape');
    },
    newDocument: false,
    reached: { heldAnswers: [{ ok: true, value: 'true' }], pings: ['a reload the user calls off'] },
  },
  {
    name: 'a link to a place in the page',
    navigate: () => page.evaluate(() => { location.hash = 'held-answer'; }),
    newDocument: false,
    reached: { heldAnswers: [{ ok: true, value: 'true' }], pings: ['a link to a place in the page'] },
  },
];

for (const [i, { name, navigate, newDocument, reached }] of navigations.entries()) {
  const title = `Held answer ${i + 1}`;
  // The document listens for pings and asks for an answer that only the user gives.
  await record(true);
  await page.evaluate(async (held, title, ping) => {
    const { listen } = await import('/native/core.js');
    await listen(ping, () => undefined);
    const bridge = await window.__VELMOR_BRIDGE__;
    bridge.invoke('dialog:message', JSON.stringify({ title, message: 'Its answer is owed across a navigation.' }), held);
  }, HELD_CALL, title, PING);
  await untilShown(title);
  await navigate();
  if (newDocument) await newDocumentBooted(name);
  await record();
  await pressUntilGone(title, 'Return');
  // Read after the message box's answer and delivering the ping, so answered after both.
  assert.deepEqual(await invokeIn(page, 'event:emit', { event: PING, payload: name }), { ok: true, value: null },
    `${name}: the ping is sent`);
  assert.deepEqual(await page.evaluate(() => window.__reached), reached, `${name}: what reaches the page`);
  console.log(`reload e2e: ${name}: ok`);
}

// A document that calls as fast as it can until a reload replaces it: the desktop answers calls it
// has not read yet when the new document is already there.
await page.evaluate(async () => {
  const { invoke } = await import('/native/core.js');
  const turns = new MessageChannel();
  let n = 0;
  turns.port1.onmessage = () => {
    for (let i = 0; i < 20; i++) invoke('path:join', { paths: ['old', String(n++)] }).catch(() => {});
    if (n < 200000) turns.port2.postMessage(null);
  };
  turns.port2.postMessage(null);
});
await page.reload({ waitUntil: 'load', timeout: 240000 });
await newDocumentBooted('a reload amid calls');
console.log('reload e2e: a reload amid calls: ok');

// The channel's answers to requests of a document before, as the desktop sends them (a method
// without a result answers with no data), delivered by hand to this one under the numbers such a
// document's client gives its first requests. None is taken, and the bridge goes on answering.
const forged = await page.evaluate((count) => {
  try {
    for (let id = 0; id < count; id++) qt.webChannelTransport.onmessage({ data: JSON.stringify({ type: 10, id, data: null }) });
    return 'taken by none';
  } catch (e) {
    return String(e);
  }
}, 1000);
assert.equal(forged, 'taken by none', 'answers to requests of another document');
assert.deepEqual(await invokeIn(page, 'path:join', { paths: ['after', 'forged'] }), { ok: true, value: 'after/forged' },
  'a call after answers to another document');
console.log('reload e2e: answers to requests of another document: ok');

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
assert.deepEqual(channelComplaints, [], 'the web channel gets no message it cannot place');
await app.close();
console.log('reload e2e: ok');

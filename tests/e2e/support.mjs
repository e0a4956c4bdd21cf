// What the end-to-end scripts share: ports, waits, the remote-debugging endpoint,
// pages by address and commands invoked from a page.
import { createServer } from 'node:net';

export const freePort = () => new Promise((resolve, reject) => {
  const srv = createServer();
  srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  srv.on('error', reject);
});

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  try { return await Promise.race([promise, timeout]); } finally { clearTimeout(timer); }
}

// The web view's browser endpoint, once its remote-debugging port answers.
export async function debuggerEndpoint(port, tries = 200) {
  for (let i = 0; i < tries; i++) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (res.ok) return (await res.json()).webSocketDebuggerUrl;
    } catch (_) { /* not up yet */ }
    await sleep(100);
  }
  throw new Error('remote-debugging port never answered');
}

export async function pageWhere(browser, test, what) {
  for (let i = 0; i < 200; i++) {
    for (const target of browser.targets()) {
      if (target.type() === 'page' && test(target.url())) return target.page();
    }
    await sleep(100);
  }
  throw new Error(`no page ${what}`);
}

export const invokeIn = (page, command, args) => page.evaluate(async (command, args) => {
  const { invoke } = await import('/native/core.js');
  try { return { ok: true, value: await invoke(command, args) }; } catch (e) { return { ok: false, error: e }; }
}, command, args);

// The inline script of index.html decides the window kind before the bundle runs; it is
// run here as the page runs it.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const page = readFileSync(resolve(__dirname, '../../../index.html'), 'utf8');
const [firstScript] = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

type PageGlobals = { __VELMOR_METADATA__?: unknown; __VELMOR_MAIN_WINDOW__?: boolean };

function runFirstScript(meta: unknown, path: string): { main: boolean | undefined; classes: string } {
  window.history.pushState({}, '', path);
  document.documentElement.className = 'splashChrome';
  if (meta === 'throws') {
    Object.defineProperty(window, '__VELMOR_METADATA__', { configurable: true, get: () => { throw new Error('no'); } });
  } else {
    Object.defineProperty(window, '__VELMOR_METADATA__', { configurable: true, writable: true, value: meta });
  }
  new Function(firstScript)();
  return { main: (window as PageGlobals).__VELMOR_MAIN_WINDOW__, classes: document.documentElement.className };
}

afterEach(() => {
  delete (window as PageGlobals).__VELMOR_METADATA__;
  delete (window as PageGlobals).__VELMOR_MAIN_WINDOW__;
  document.documentElement.className = '';
  window.history.pushState({}, '', '/');
});

describe('the page decides the main window before the bundle', () => {
  const label = (l: unknown) => ({ currentWindow: { label: l } });
  it.each([
    { name: 'label main', meta: label('main'), path: '/', main: true },
    { name: 'label main on a floating path', meta: label('main'), path: '/floating', main: true },
    { name: 'floating label', meta: label('floating-1a2b'), path: '/floating', main: false },
    { name: 'tuner label', meta: label('tuner'), path: '/', main: false },
    // Unlike the bundle's rule, another label is not the main window.
    { name: 'another label', meta: label('settings'), path: '/', main: false },
    { name: 'no label, floating path', meta: undefined, path: '/floating', main: false },
    { name: 'no label, tuner path', meta: undefined, path: '/tuner', main: false },
    { name: 'empty label, root path', meta: label(''), path: '/', main: true },
    { name: 'metadata that throws', meta: 'throws', path: '/tuner', main: false },
  ])('$name', ({ meta, path, main }) => {
    const result = runFirstScript(meta, path);
    expect(result.main).toBe(main);
    expect(result.classes).toBe(main ? 'splashChrome' : 'standaloneWindow');
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { currentWindowLabel, detectWindowKind } from './windowKind';

type Meta = { __VELMOR_METADATA__?: unknown };

describe('detectWindowKind', () => {
  it.each([
    { label: 'main', path: '/', kind: 'main' },
    { label: 'main', path: '/floating', kind: 'main' },
    { label: 'tuner', path: '/', kind: 'tuner' },
    { label: 'floating-2f1c9a', path: '/floating', kind: 'floating' },
    { label: 'floating-2f1c9a', path: '/', kind: 'floating' },
    { label: 'floating', path: '/', kind: 'floating' },
    { label: undefined, path: '/tuner', kind: 'tuner' },
    { label: undefined, path: '/floating/x', kind: 'floating' },
    { label: undefined, path: '/', kind: 'main' },
    { label: undefined, path: '/index.html', kind: 'main' },
    // Another label counts as the main window unless the path says otherwise.
    { label: 'alphatab-print-1', path: '/', kind: 'main' },
    { label: 'settings', path: '/tuner', kind: 'tuner' },
    { label: 'Tuner', path: '/', kind: 'main' },
  ] as const)('label $label on $path is $kind', ({ label, path, kind }) => {
    expect(detectWindowKind(label, path)).toBe(kind);
  });
});

describe('currentWindowLabel', () => {
  afterEach(() => {
    delete (window as Meta).__VELMOR_METADATA__;
  });

  it.each([
    { meta: { currentWindow: { label: 'floating-1' } }, label: 'floating-1' },
    { meta: { currentWindow: { label: '' } }, label: undefined },
    { meta: { currentWindow: { label: 7 } }, label: undefined },
    { meta: { currentWindow: null }, label: undefined },
    { meta: undefined, label: undefined },
  ])('metadata $meta gives $label', ({ meta, label }) => {
    (window as Meta).__VELMOR_METADATA__ = meta;
    expect(currentWindowLabel()).toBe(label);
  });

  it('gives nothing when reading the metadata fails', () => {
    Object.defineProperty(window, '__VELMOR_METADATA__', {
      configurable: true,
      get() {
        throw new Error('no metadata');
      },
    });
    expect(currentWindowLabel()).toBeUndefined();
  });
});

import { describe, expect, it } from 'vitest';
import { isDesktop } from '/native/core.js';

describe('bridge outside the desktop', () => {
  it('reports that no desktop is present', () => {
    expect(isDesktop()).toBe(false);
  });
});

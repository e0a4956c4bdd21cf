// Test support: what jsdom lacks and the Radix primitives use (pointer events and capture, size observers).
import { vi } from 'vitest';

class PointerEventStub extends MouseEvent {
  pointerId: number;
  pointerType: string;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? 'mouse';
  }
}

class NoResize {
  observe() {}
  unobserve() {}
  disconnect() {}
}

export function stubPrimitiveDom(): void {
  vi.stubGlobal('ResizeObserver', NoResize);
  vi.stubGlobal('PointerEvent', PointerEventStub);
  Object.assign(Element.prototype, {
    setPointerCapture() {},
    releasePointerCapture() {},
    hasPointerCapture: () => false,
  });
}

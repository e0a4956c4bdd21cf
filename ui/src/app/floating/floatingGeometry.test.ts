import { computeFloatingWindowSize, resolveFloatingDropZone, type FloatingDropInput } from './floatingGeometry';

describe('floating window sizes', () => {
  it.each([
    { key: 'playerPanel', variant: {}, size: [1224, 86] },
    { key: 'trackListPanel', variant: {}, size: [240, 478] },
    { key: 'trackListPanel', variant: { barsExpanded: true }, size: [1224, 478] },
    { key: 'libraryPanel', variant: {}, size: [344, 698] },
    { key: 'mixerPanel', variant: {}, size: [1524, 278] },
    { key: 'fretboardPanel', variant: { collapsed: true }, size: [1524, 221] },
    { key: 'pianoRollPanel', variant: {}, size: [1524, 248] },
    { key: 'pianoRollPanel', variant: { collapsed: true }, size: [1524, 130] },
    { key: 'drumPanel', variant: {}, size: [1524, 478] },
    { key: 'drumPanel', variant: { collapsed: true }, size: [1524, 250] },
    { key: 'playerPanel', variant: { barsExpanded: true, collapsed: true }, size: [1224, 86] },
  ])('$key $variant opens at $size', ({ key, variant, size }) => {
    const { width, height } = computeFloatingWindowSize(key, { width: 10, height: 10 }, variant);
    expect([width, height]).toEqual(size);
  });

  it.each([
    { measured: { width: 300.2, height: 100.5 }, size: [325, 99] },
    { measured: { width: 10, height: 10 }, size: [220, 28] },
    { measured: { width: 5000, height: 5000 }, size: [1920, 900] },
    { measured: null, size: [224, 46] },
  ])('a panel outside the table measured $measured opens at $size', ({ measured, size }) => {
    const { width, height } = computeFloatingWindowSize('text', measured);
    expect([width, height]).toEqual(size);
  });
});

// A 1000 x 800 main window at (100, 50) on the screen: the top zone is a 68 px bar, the left
// zone a 240 px column below it, the right zone and the bottom zone empty.
const rects = {
  left: { left: 0, top: 68, width: 240, height: 732 },
  top: { left: 0, top: 0, width: 1000, height: 68 },
  right: { left: 1000, top: 68, width: 0, height: 732 },
  bottom: { left: 240, top: 800, width: 760, height: 0 },
};

const input = (over: Partial<FloatingDropInput>): FloatingDropInput => ({
  floatingBounds: { x: 5000, y: 5000, width: 300, height: 100 },
  dropZoneRects: rects,
  innerPosition: { x: 100, y: 50 },
  scaleFactor: 1,
  viewport: { width: 1000, height: 800 },
  allowedZoneIds: ['left', 'top', 'right', 'bottom'],
  pointerScreen: null,
  ...over,
});

describe('where a floating window docks', () => {
  it.each([
    { name: 'a pointer inside the top bar', over: { pointerScreen: { x: 600, y: 80 } }, zone: 'top' },
    { name: 'a pointer 64 px above the top bar, edge included', over: { pointerScreen: { x: 600, y: -14 } }, zone: 'top' },
    { name: 'a pointer 65 px above the top bar', over: { pointerScreen: { x: 600, y: -15 } }, zone: null },
    // Both grown rectangles hold the pointer; the top bar's is the smaller.
    { name: 'a pointer near both the top bar and the left column', over: { pointerScreen: { x: 150, y: 110 } }, zone: 'top' },
    { name: 'a pointer near the empty right zone finds its strip', over: { pointerScreen: { x: 1050, y: 400 } }, zone: 'right' },
    { name: 'a pointer over the empty bottom strip', over: { pointerScreen: { x: 600, y: 830 } }, zone: 'bottom' },
    { name: 'without a pointer, the largest overlap', over: { floatingBounds: { x: 150, y: 100, width: 300, height: 400 } }, zone: 'left' },
    { name: 'a window that only touches the top bar overlaps by 0', over: { floatingBounds: { x: 400, y: 118, width: 100, height: 40 } }, zone: 'top' },
    { name: 'a window far away', over: {}, zone: null },
    { name: 'a pointer far away falls back to the overlap', over: { pointerScreen: { x: 4000, y: 4000 }, floatingBounds: { x: 1080, y: 300, width: 200, height: 100 } }, zone: 'right' },
    { name: 'only the allowed zone counts', over: { pointerScreen: { x: 150, y: 110 }, allowedZoneIds: ['left'] as const }, zone: 'left' },
    { name: 'a disallowed zone never wins', over: { pointerScreen: { x: 600, y: 80 }, allowedZoneIds: ['bottom'] as const }, zone: null },
  ])('$name: $zone', ({ over, zone }) => {
    expect(resolveFloatingDropZone(input(over as Partial<FloatingDropInput>))).toBe(zone);
  });

  it('ties go to the first zone in zone order', () => {
    const same = { left: 0, top: 0, width: 100, height: 100 };
    const tie = input({ dropZoneRects: { left: same, top: same, right: same, bottom: same }, pointerScreen: { x: 150, y: 100 } });
    expect(resolveFloatingDropZone(tie)).toBe('left');
    expect(resolveFloatingDropZone({ ...tie, pointerScreen: null, floatingBounds: { x: 120, y: 60, width: 30, height: 30 } })).toBe('left');
  });

  it.each([
    // At scale 1.5 the top bar spans y 50..152 on the screen and the empty bottom strip 1178..1250.
    { pointer: { x: 900, y: 200 }, zone: 'top' },
    { pointer: { x: 900, y: 217 }, zone: null },
    { pointer: { x: 900, y: 1120 }, zone: 'bottom' },
    { pointer: { x: 1520, y: 600 }, zone: 'right' },
  ])('at scale 1.5 a pointer at $pointer docks into $zone', ({ pointer, zone }) => {
    expect(resolveFloatingDropZone(input({ scaleFactor: 1.5, pointerScreen: pointer, allowedZoneIds: ['top', 'right', 'bottom'] }))).toBe(zone);
  });
});

import { allowedZonesFor, bottomInsertIndex, defaultPanelPreviewSize, dockItemFor, isZoneAllowed } from './dockPanels';

const bottom = (...ids: string[]) => ids.map((id) => (id.startsWith('bottom-') ? dockItemFor(id) : { id, title: id, component: { key: 'text' } }));

describe('where a bottom panel is inserted', () => {
  it.each([
    { panel: 'bottom-mixer-panel', items: [], at: 0 },
    { panel: 'bottom-mixer-panel', items: ['bottom-fretboard-panel', 'bottom-drum-panel'], at: 2 },
    { panel: 'bottom-fretboard-panel', items: ['bottom-mixer-panel'], at: 0 },
    { panel: 'bottom-piano-roll-panel', items: ['bottom-fretboard-panel', 'bottom-drum-panel', 'bottom-mixer-panel'], at: 1 },
    { panel: 'bottom-drum-panel', items: ['bottom-fretboard-panel', 'custom', 'bottom-mixer-panel'], at: 1 },
    { panel: 'bottom-fretboard-panel', items: ['custom'], at: 0 },
    { panel: 'right-library-panel', items: ['bottom-fretboard-panel', 'bottom-mixer-panel'], at: 2 },
  ])('$panel into [$items] goes to $at', ({ panel, items, at }) => {
    expect(bottomInsertIndex(panel, bottom(...items))).toBe(at);
  });
});

describe('zones a drag may use', () => {
  it.each([
    { key: 'mixerPanel', zone: 'bottom', locked: null, allowed: true },
    { key: 'mixerPanel', zone: 'left', locked: null, allowed: false },
    { key: 'mixerPanel', zone: 'bottom', locked: 'left', allowed: false },
    { key: 'playerPanel', zone: 'top', locked: 'top', allowed: true },
    { key: 'unknownPanel', zone: 'right', locked: null, allowed: true },
    { key: null, zone: 'right', locked: 'top', allowed: true },
    { key: 'mixerPanel', zone: null, locked: null, allowed: false },
  ] as const)('$key over $zone (locked $locked): $allowed', ({ key, zone, locked, allowed }) => {
    expect(isZoneAllowed(key, zone, locked)).toBe(allowed);
  });

  it('a key without a zone allows all four', () => {
    expect(allowedZonesFor('text')).toEqual(['left', 'top', 'right', 'bottom']);
  });

  it.each([
    { key: 'trackListPanel', size: { width: 240, height: 480 } },
    { key: 'playerPanel', size: { width: 1200, height: 68 } },
    { key: 'text', size: { width: 200, height: 48 } },
  ])('the preview of $key is $size.width x $size.height', ({ key, size }) => {
    expect(defaultPanelPreviewSize(key)).toEqual(size);
  });
});

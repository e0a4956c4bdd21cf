import { renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { RootStore } from '../RootStore';
import { RootStoreContext } from '../rootStoreContext';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { floatingEvents, floatingWindowUrl, readFloatingPayload } from './floatingProtocol';
import { useFloatingPanelMirror } from './useFloatingPanelMirror';

const bridge = new RecordedBridge().install();
const settle = () => new Promise((r) => setTimeout(r, 0));
const item = { id: 'top-player-panel', title: 'Player Panel', component: { key: 'playerPanel' } };

beforeEach(() => bridge.reset());

describe('the floating page payload', () => {
  it.each([
    ['', null],
    ['?payload=', null],
    ['?payload=%7B', null],
    ['?payload=%5B1%5D', null],
    [`?payload=${encodeURIComponent(JSON.stringify({ item, originZone: 'middle' }))}`, null],
    [`?payload=${encodeURIComponent(JSON.stringify({ item: { ...item, component: { key: 3 } }, originZone: 'top' }))}`, null],
    [`?payload=${encodeURIComponent(JSON.stringify({ item, originZone: 'top', itemPreviewSize: { width: 'x' } }))}`, { item, originZone: 'top' }],
    [floatingWindowUrl({ item, originZone: 'top', itemPreviewSize: { width: 10, height: 20 } }).slice('/floating'.length),
      { item, originZone: 'top', itemPreviewSize: { width: 10, height: 20 } }],
  ])('%s reads as %j', (query, expected) => {
    expect(readFloatingPayload(query)).toEqual(expected);
  });
});

describe('a floating player panel mirrors the main window only', () => {
  function mountMirror() {
    const root = new RootStore({ windowKind: 'floating' });
    const wrapper = ({ children }: { children: ReactNode }) => createElement(RootStoreContext.Provider, { value: root }, children);
    const view = renderHook(() => useFloatingPanelMirror('playerPanel'), { wrapper });
    return { root, view };
  }

  it('asks for its state, applies snapshots and sizes from "main", ignores other senders, and sends actions back', async () => {
    bridge.on('window:set_size', () => null);
    const { root, view } = mountMirror();
    await settle();
    await settle();
    expect(bridge.callsOf('event:emit_to').map((a) => [a.target, a.event, (a.payload as { action: string }).action]))
      .toEqual([['main', floatingEvents.panelAction, 'requestState']]);
    const main = new RootStore({ windowKind: 'main' });
    main.playerBar.setSpeed(0.5);
    const snapshot = main.getFloatingPanelController('playerPanel')!.getSnapshot();
    bridge.emit(floatingEvents.panelState, { panelKey: 'playerPanel', snapshot: { ...(snapshot as object), speed: 2 } }, 'floating-other');
    bridge.emit(floatingEvents.panelState, { panelKey: 'mixerPanel', snapshot }, 'main');
    bridge.emit(floatingEvents.panelResize, { width: 10, height: 10 }, 'floating-other');
    await settle();
    expect(root.playerBar.speed).toBe(1);
    expect(bridge.callsOf('window:set_size')).toEqual([]);
    bridge.emit(floatingEvents.panelState, { panelKey: 'playerPanel', snapshot }, 'main');
    bridge.emit(floatingEvents.panelResize, { width: 1224, height: 86 }, 'main');
    await settle();
    expect(root.playerBar.speed).toBe(0.5);
    expect(bridge.callsOf('window:set_size')).toMatchObject([{ width: 1224, height: 86 }]);
    // A speed picked in the floating window goes to the main window as an action.
    root.playerBar.setSpeed(0.75);
    await settle();
    expect(bridge.callsOf('event:emit_to').at(-1)).toMatchObject({ target: 'main', payload: { panelKey: 'playerPanel', action: 'setSpeed', payload: { value: 0.75 } } });
    view.unmount();
    await settle();
    expect(bridge.isListening(floatingEvents.panelState)).toBe(false);
  });
});

describe('the main window carries out panel actions', () => {
  it.each([
    { action: 'setSpeed', payload: {}, read: (r: RootStore) => r.playerBar.speed, expected: 1 },
    { action: 'setSpeed', payload: 0.5, read: (r: RootStore) => r.playerBar.speed, expected: 0.5 },
    { action: 'setTemp', payload: { value: 'fast' }, read: (r: RootStore) => r.playerBar.temp, expected: 100 },
    { action: 'setMasterVolume', payload: { value: Number.NaN }, read: (r: RootStore) => r.playerBar.masterVolume, expected: 1 },
    { action: 'setIsMixer', payload: { value: 'yes' }, read: (r: RootStore) => r.panelFlags.isMixer, expected: false },
    { action: 'setIsMixer', payload: { value: true }, read: (r: RootStore) => r.panelFlags.isMixer, expected: true },
    { action: 'seekToBar', payload: { barNumber: 'two' }, read: (r: RootStore) => r.playerBar.currentBar, expected: 1 },
    { action: 'noSuchAction', payload: { value: 3 }, read: (r: RootStore) => r.playerBar.speed, expected: 0.25 },
  ])('playerPanel $action $payload', ({ action, payload, read, expected }) => {
    const root = new RootStore({ windowKind: 'main' });
    root.playerBar.setTemp(100);
    if (action === 'noSuchAction') root.playerBar.setSpeed(0.25);
    root.getFloatingPanelController('playerPanel')!.handleAction(action, payload);
    expect(read(root)).toBe(expected);
  });

  it('an unknown panel key has no controller', () => {
    expect(new RootStore({ windowKind: 'main' }).getFloatingPanelController('nosuchPanel')).toBeNull();
  });

  it('bad snapshots change nothing in a floating window', () => {
    const root = new RootStore({ windowKind: 'floating' });
    const controller = root.getFloatingPanelController('playerPanel')!;
    for (const bad of [null, 3, 'x', [], { speed: 'fast' }, { isMixer: 'yes', isLibrary: true }]) controller.applySnapshot(bad);
    expect([root.playerBar.speed, root.panelFlags.isMixer]).toEqual([1, false]);
  });
});

describe('snapshot broadcast', () => {
  it.each([
    { kind: 'main' as const, sends: true },
    { kind: 'tuner' as const, sends: false },
    { kind: 'floating' as const, sends: false },
  ])('a $kind window broadcasts panel snapshots: $sends', async ({ kind, sends }) => {
    const root = new RootStore({ windowKind: kind });
    await settle();
    expect(bridge.callsOf('event:emit')).toEqual([]);
    const panelStates = () => bridge.callsOf('event:emit').filter((a) => a.event === floatingEvents.panelState);
    root.dragDrop.registerFloatingWindow('top-player-panel', 'floating-top-player-panel');
    await settle();
    const before = panelStates().length;
    root.playerBar.setSpeed(0.5);
    await settle();
    const sent = panelStates().slice(before);
    expect(sent.map((a) => (a.payload as { panelKey: string }).panelKey)).toEqual(sends ? ['playerPanel'] : []);
  });

  it('sends nothing for a panel that has no floating window', async () => {
    const root = new RootStore({ windowKind: 'main' });
    await settle();
    root.playerBar.setSpeed(0.5);
    await settle();
    expect(bridge.callsOf('event:emit').filter((a) => a.event === floatingEvents.panelState)).toEqual([]);
  });
});

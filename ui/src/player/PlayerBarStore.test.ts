import { autorun } from 'mobx';
import { attachedPlayer } from './testing/playerFixture';
import { PlayerBarStore } from './PlayerBarStore';

describe('attaching the player', () => {
  it('a view of the store sees the player come and go', () => {
    const { api, store } = attachedPlayer();
    store.detachApi();
    const seen: boolean[] = [];
    const stop = autorun(() => seen.push(store.canControlPlayback));
    store.attachApi(api);
    store.detachApi(api);
    stop();
    expect(seen).toEqual([false, true, false]);
  });
});

describe('in a floating window', () => {
  const calls: Array<[string, string, Record<string, unknown>]> = [
    ['togglePlayPause', 'togglePlayPause', {}],
    ['stop', 'stop', {}],
    ['previousBar', 'previousBar', {}],
    ['toggleLoop', 'toggleLoop', {}],
    ['toggleMetronome', 'toggleMetronome', {}],
    ['toggleCountIn', 'toggleCountIn', {}],
    ['seekToBar', 'seekToBar', { barNumber: 3 }],
    ['setSpeed', 'setSpeed', { value: 0.5 }],
    ['setTemp', 'setTemp', { value: 90 }],
    ['setMasterVolume', 'setMasterVolume', { value: 0.5, recordUndo: true }],
    ['beginLoopDrag', 'beginLoopDrag', { startBar: 2, sourceTrackIndex: 1 }],
  ];

  it.each(calls)('%s sends its action and changes nothing shown', (method, action, payload) => {
    const store = new PlayerBarStore();
    const sent: Array<[string, Record<string, unknown>]> = [];
    store.setRemoteActionDispatcher((a, p) => sent.push([a, p]));
    const before = store.getSnapshot();
    const args = Object.values(payload);
    (store as unknown as Record<string, (...a: unknown[]) => void>)[method](...(method === 'setMasterVolume' ? [0.5] : args));
    expect(sent).toEqual([[action, payload]]);
    expect(store.getSnapshot()).toEqual(before);
    expect(store.canControlPlayback).toBe(true);
  });

  it('shows what the main window\'s snapshot says, clamping the volume', () => {
    const main = attachedPlayer().store;
    main.seekToBar(3);
    main.setSpeed(0.75);
    const floating = new PlayerBarStore();
    expect(floating.canControlPlayback).toBe(false);
    floating.applySnapshot({ ...main.getSnapshot(), masterVolume: 7 });
    expect(floating.getSnapshot()).toEqual({ ...main.getSnapshot(), masterVolume: 2, canControlPlayback: false });
    floating.applySnapshot({ ...main.getSnapshot(), masterVolume: Number.NaN });
    expect(floating.masterVolume).toBe(2);
  });
});

import { attachedPlayer } from './testing/playerFixture';
import { PlayerBarStore } from './PlayerBarStore';
import { handlePlayerRemoteAction } from './playerRemoteActions';

describe('remote actions reaching the main window', () => {
  it.each([
    { action: 'setSpeed', payload: { value: 0.5 }, read: (s: PlayerBarStore) => s.speed, expected: 0.5 },
    { action: 'setSpeed', payload: {}, read: (s: PlayerBarStore) => s.speed, expected: 1 },
    { action: 'setTemp', payload: {}, read: (s: PlayerBarStore) => s.temp, expected: 120 },
    { action: 'setMasterVolume', payload: { value: 0.25, recordUndo: true }, read: (s: PlayerBarStore) => s.masterVolume, expected: 0.25 },
    { action: 'seekToBar', payload: { barNumber: 4 }, read: (s: PlayerBarStore) => s.currentBar, expected: 4 },
    { action: 'toggleMetronome', payload: {}, read: (s: PlayerBarStore) => s.isMetronomeActive, expected: true },
  ])('$action $payload', ({ action, payload, read, expected }) => {
    const { store } = attachedPlayer();
    store.setSpeed(0.75);
    expect(handlePlayerRemoteAction(store, action, payload)).toBe(true);
    expect(read(store)).toBe(expected);
  });

  it('a drag step sent from a floating window leaves no undo entry until its commit', () => {
    const { store, undo } = attachedPlayer();
    handlePlayerRemoteAction(store, 'setMasterVolume', { value: 0.5, recordUndo: false });
    expect(undo.undoStack).toHaveLength(0);
    handlePlayerRemoteAction(store, 'setMasterVolume', { value: 0.4, recordUndo: true });
    expect(undo.undoStack).toHaveLength(1);
    expect(handlePlayerRemoteAction(store, 'noSuchAction')).toBe(false);
  });
});

// What each piece of the player bar (transport, loop range, metronome settings, tempo and volume)
// reads of the store that composes them: the attached player, the floating window's route to the
// main window, and the one undo history of the whole bar.
import type { midi, model } from '@coderline/alphatab';
import type { PlayerApi } from './playerApi';

export interface PlayerLink {
  readonly api: PlayerApi | null;
  readonly score: model.Score | null;
  readonly tickCache: midi.MidiTickLookup | null;
  /** A window without a player of its own that has a route to the main window's. */
  readonly sendsRemote: boolean;
  dispatchRemoteAction(action: string, payload?: Record<string, unknown>): void;
  /** Runs the change as one "player" undo entry over every undoable field of the bar. */
  recordChange(fn: () => void): void;
  /** Usage counts where the score is played: not in a window that only forwards actions. */
  mayTrackUsage(): boolean;
}

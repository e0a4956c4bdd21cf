// A fret typed as digits. Every digit is entered into the model as it comes, so that nothing typed
// waits on a timer that a busy page may fire late, after the cursor has moved on. A second digit
// that follows the first soon enough, on the same note, turns the pair into one fret (1 then 2 is
// 12); anything between them ends the run: a move of the cursor, another key, a pause, or a change
// of the note the first digit made.
import type * as alphaTab from '@coderline/alphatab';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;

/** The longest pause between the two digits of one fret, read from the keys' own time stamps. */
export const DIGIT_RUN_WINDOW_MS = 200;
/** Frets have at most two digits: a third starts a new fret. */
export const DIGIT_RUN_LENGTH = 2;

export interface DigitRun {
  beat: Beat;
  stringIndex: number;
  digits: string;
  /** When the last digit was typed (the key event's time stamp). */
  at: number;
  /** The note the run's digits made; a run whose note was replaced or removed has ended. */
  note: Note;
}

export interface DigitPlace {
  beat: Beat;
  stringIndex: number;
  /** The note now at the place, if any. */
  note: Note | null | undefined;
}

/** The digits a new digit makes at a place: the run's and the new one when it goes on, else the new one alone. */
export function digitsAfter(run: DigitRun | null, place: DigitPlace, digit: string, at: number): string {
  const goesOn =
    !!run &&
    run.beat === place.beat &&
    run.stringIndex === place.stringIndex &&
    run.note === place.note &&
    run.digits.length < DIGIT_RUN_LENGTH &&
    at >= run.at &&
    at - run.at < DIGIT_RUN_WINDOW_MS;
  return goesOn && run ? run.digits + digit : digit;
}

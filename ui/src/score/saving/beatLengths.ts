import * as alphaTab from '@coderline/alphatab';

type Beat = alphaTab.model.Beat;
const Duration = alphaTab.model.Duration;

// A beat of the file holds its length only as a written value: a note value, dots and a tuplet.
// alphaTab's reader of the format counts it in whole ticks, 960 to the quarter, as below.
const QUARTER_TICKS = 960;

/** A note value with its dots and tuplet, as the file writes a beat's rhythm. */
export interface WrittenValue {
  duration: alphaTab.model.Duration;
  dots: number;
  tupletNumerator: number;
  tupletDenominator: number;
}

// The file's note values, longest first.
const VALUES = [
  Duration.QuadrupleWhole,
  Duration.DoubleWhole,
  Duration.Whole,
  Duration.Half,
  Duration.Quarter,
  Duration.Eighth,
  Duration.Sixteenth,
  Duration.ThirtySecond,
  Duration.SixtyFourth,
  Duration.OneHundredTwentyEighth,
  Duration.TwoHundredFiftySixth,
];

function valueTicks(duration: alphaTab.model.Duration): number {
  const denominator = duration < 0 ? 1 / -duration : duration;
  return (QUARTER_TICKS * (4 / denominator)) | 0;
}

function dottedTicks(duration: alphaTab.model.Duration, dots: number): number {
  const ticks = valueTicks(duration);
  if (dots === 2) return ticks + ((ticks / 4) | 0) * 3;
  if (dots === 1) return ticks + ((ticks / 2) | 0);
  return ticks;
}

/** The length in ticks the reader gives a beat written with `value`. */
export function writtenLength(value: WrittenValue): number {
  const ticks = dottedTicks(value.duration, value.dots);
  if (value.tupletDenominator > 0 && value.tupletNumerator >= 0) return ((ticks * value.tupletDenominator) / value.tupletNumerator) | 0;
  return ticks;
}

function gcd(a: number, b: number): number {
  return b === 0 ? a : gcd(b, a % b);
}

// The tuplet that makes `ticks` last `length`: length/ticks as the smallest whole ratio.
function tupletFor(ticks: number, length: number): { tupletNumerator: number; tupletDenominator: number } {
  const common = gcd(ticks, length);
  return { tupletNumerator: ticks / common, tupletDenominator: length / common };
}

/**
 * A written value that lasts exactly `length` ticks: a plain or dotted note value where one does,
 * else the shortest note value at least that long in the tuplet that shortens it to the length.
 * Undefined for a length the file cannot give (not a whole tick, or past the longest value).
 */
export function valueOfLength(length: number): WrittenValue | undefined {
  if (!Number.isInteger(length) || length <= 0) return undefined;
  for (let dots = 0; dots <= 2; dots++)
    for (const duration of VALUES) if (dottedTicks(duration, dots) === length) return { duration, dots, tupletNumerator: -1, tupletDenominator: -1 };
  const longer = VALUES.filter((duration) => valueTicks(duration) >= length);
  if (longer.length === 0) return undefined;
  const duration = longer[longer.length - 1];
  const value = { duration, dots: 0, ...tupletFor(valueTicks(duration), length) };
  return writtenLength(value) === length ? value : undefined;
}

/**
 * The value a beat is written with so that it keeps the length it has in the score, or undefined
 * when its own value already gives it (or nothing the file holds does). Two kinds of MusicXML beat
 * last otherwise than their value says: the invisible rest a forward or a backup leaves (a 256th
 * standing for the time it skips), written as a rest of that length so that the beats after it keep
 * their place; and a note of a tuplet inside another tuplet, kept with its value, dots and
 * tuplet number but with the tuplet's ratio made the one it plays at. Other notes drawn with one
 * value and played with another keep the value they are drawn with.
 */
export function valueKeepingLength(beat: Beat): WrittenValue | undefined {
  if (beat.overrideDisplayDuration === undefined) return undefined;
  const length = beat.displayDuration;
  const own: WrittenValue = {
    duration: beat.duration,
    dots: beat.dots,
    tupletNumerator: beat.tupletNumerator,
    tupletDenominator: beat.tupletDenominator,
  };
  if (writtenLength(own) === length || !Number.isInteger(length) || length <= 0) return undefined;
  if (beat.isEmpty) return valueOfLength(length);
  if (!beat.hasTuplet) return undefined;
  const value = { ...own, ...tupletFor(dottedTicks(beat.duration, beat.dots), length) };
  // The tuplet's number as drawn stays where the played ratio allows it.
  if (length * own.tupletNumerator % dottedTicks(beat.duration, beat.dots) === 0) {
    value.tupletNumerator = own.tupletNumerator;
    value.tupletDenominator = (length * own.tupletNumerator) / dottedTicks(beat.duration, beat.dots);
  }
  return writtenLength(value) === length ? value : undefined;
}

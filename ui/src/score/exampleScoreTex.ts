// A short two-track score that touches what a file round trip can lose: a bend, a triplet, a tie,
// a repeat with a count, a percussion track with three drum sounds and an empty last bar. The same
// text makes the bundled example file (scripts/make-example-score.mjs).
import text from './exampleScore.alphatex?raw';

export const EXAMPLE_SCORE_TEX: string = text;

import { texScore } from '../testing/scores';
import { applyBarTempoAtBeat, clearBarTempoAtBeat } from './barTempo';
import { buildTempoMarker, collapseDuplicateInitialTempos, setScoreInitialTempo, tempoAtBeat, tempoAtMasterBar } from './tempoMarkers';

// Six bars of four quarters at 120 BPM.
const fourFour = () => texScore('\\tempo 120 . ' + Array(6).fill(':4 c4 c4 c4 c4').join(' | ')).score;
const beatOf = (score: ReturnType<typeof fourFour>, bar: number, beat: number) => score.tracks[0].staves[0].bars[bar - 1].voices[0].beats[beat - 1];
const markers = (score: ReturnType<typeof fourFour>) =>
  score.masterBars.flatMap((b) => b.tempoAutomations.map((m) => ({ bar: b.index + 1, ratio: m.ratioPosition, bpm: m.value, visible: m.isVisible })));

describe('tempo markers written at a beat', () => {
  it('a gradual change walks one metric beat per step across the bar line', () => {
    const score = fourFour();
    expect(applyBarTempoAtBeat(beatOf(score, 2, 3), { bpm: 60, mode: 'gradual', gradualBeats: 4 })).toBe(true);
    expect(markers(score).filter((m) => m.bar > 1)).toEqual([
      { bar: 2, ratio: 0.75, bpm: 105, visible: false },
      { bar: 3, ratio: 0, bpm: 90, visible: false },
      { bar: 3, ratio: 0.25, bpm: 75, visible: false },
      { bar: 3, ratio: 0.5, bpm: 60, visible: true },
    ]);
    expect(tempoAtBeat(beatOf(score, 3, 4))).toBe(60);
    expect(tempoAtBeat(beatOf(score, 3, 2))).toBe(90);
  });

  it('a gradual change on the score\'s last beat leaves one visible target marker at its end', () => {
    const score = fourFour();
    applyBarTempoAtBeat(beatOf(score, 6, 4), { bpm: 80, mode: 'gradual', gradualBeats: 3 });
    expect(markers(score).filter((m) => m.bar > 1)).toEqual([{ bar: 6, ratio: 1, bpm: 80, visible: true }]);
  });

  it('a gradual change to the tempo in force reports a change and writes nothing', () => {
    const score = fourFour();
    const before = markers(score);
    expect(applyBarTempoAtBeat(beatOf(score, 4, 1), { bpm: 120, mode: 'gradual', gradualBeats: 4 })).toBe(true);
    expect(markers(score)).toEqual(before);
  });

  it('clearing a gradual change removes its steps but not a marker at the beat itself', () => {
    const score = fourFour();
    applyBarTempoAtBeat(beatOf(score, 2, 3), { bpm: 100, mode: 'immediate', gradualBeats: 1 });
    applyBarTempoAtBeat(beatOf(score, 2, 3), { bpm: 60, mode: 'gradual', gradualBeats: 4 });
    expect(clearBarTempoAtBeat(beatOf(score, 2, 3), { bpm: 60, mode: 'gradual', gradualBeats: 4 })).toBe(true);
    expect(markers(score).filter((m) => m.bar > 1)).toEqual([{ bar: 2, ratio: 0.5, bpm: 100, visible: true }]);
  });

  it.each([
    { name: 'first beat of bar 5', bar: 5, beat: 1, bpms: [90, 100], expected: [{ bar: 5, ratio: 0, bpm: 100, visible: true }] },
    { name: 'third beat of bar 2', bar: 2, beat: 3, bpms: [90], expected: [{ bar: 2, ratio: 0.5, bpm: 90, visible: true }] },
  ])('an immediate change at the $name adds one marker and a second replaces it', ({ bar, beat, bpms, expected }) => {
    const score = fourFour();
    for (const bpm of bpms) applyBarTempoAtBeat(beatOf(score, bar, beat), { bpm, mode: 'immediate', gradualBeats: 1 });
    expect(markers(score).filter((m) => m.bar > 1)).toEqual(expected);
  });

  it('an immediate change at the score\'s first beat replaces the initial marker; clearing leaves 120', () => {
    const score = fourFour();
    applyBarTempoAtBeat(beatOf(score, 1, 1), { bpm: 70, mode: 'immediate', gradualBeats: 1 });
    applyBarTempoAtBeat(beatOf(score, 1, 1), { bpm: 75, mode: 'immediate', gradualBeats: 1 });
    expect(markers(score).filter((m) => m.bar === 1).map((m) => m.bpm)).toEqual([75]);
    clearBarTempoAtBeat(beatOf(score, 1, 1), { bpm: 75, mode: 'immediate', gradualBeats: 1 });
    expect(markers(score).filter((m) => m.bar === 1).map((m) => [m.ratio, m.bpm])).toEqual([[0, 120]]);
  });

  it.each([0, -5, Number.NaN])('a BPM of %s changes nothing', (bpm) => {
    const score = fourFour();
    const before = markers(score);
    expect(applyBarTempoAtBeat(beatOf(score, 3, 1), { bpm, mode: 'immediate', gradualBeats: 1 })).toBe(false);
    expect(setScoreInitialTempo(score, bpm)).toBe(false);
    expect(markers(score)).toEqual(before);
  });
});

describe('tempo read at a bar and a beat', () => {
  it('a marker at a bar\'s start is that bar\'s tempo, a later one in the bar is not', () => {
    const score = fourFour();
    applyBarTempoAtBeat(beatOf(score, 5, 1), { bpm: 90, mode: 'immediate', gradualBeats: 1 });
    applyBarTempoAtBeat(beatOf(score, 3, 3), { bpm: 140, mode: 'immediate', gradualBeats: 1 });
    expect([1, 2, 3, 4, 5, 6].map((bar) => tempoAtMasterBar(score, bar - 1))).toEqual([120, 120, 120, 140, 90, 90]);
    // The beat carrying a marker still plays into it at the tempo before.
    expect(tempoAtBeat(beatOf(score, 5, 1))).toBe(140);
    expect(tempoAtMasterBar(score, 99)).toBe(score.tempo);
  });

  it('duplicate initial markers collapse onto the visible one', () => {
    const score = fourFour();
    const first = score.masterBars[0];
    setScoreInitialTempo(score, 100);
    first.tempoAutomations[0].isVisible = false;
    first.tempoAutomations.push(buildTempoMarker(0, 130, true));
    expect(collapseDuplicateInitialTempos(score)).toBe(true);
    expect(first.tempoAutomations.map((m) => m.value)).toEqual([130]);
    expect(collapseDuplicateInitialTempos(score)).toBe(false);
  });
});

import * as alphaTab from '@coderline/alphatab';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { finishScore, importScoreBytesWithEncoding } from '../scoreModel';
import { SCORES_DIR } from '../testing/scoreSummary';
import { valueOfLength, writtenLength } from './beatLengths';
import { openAsTheAppDoes, pageSettings, readSavedFile, saveAsTheAppDoes } from './testing/roundTrip';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

describe('a written value for a length', () => {
  it.each([
    [1920, 'a half'],
    [720, 'a dotted eighth'],
    [3360, 'a double-dotted half'],
    [1500, 'a tuplet of a half'],
    [1428, 'a tuplet of a half'],
    [15, 'a 256th'],
    [10, 'a tuplet of a 256th'],
  ])('%i ticks: %s', (length) => {
    const value = valueOfLength(length);
    expect(value && writtenLength(value)).toBe(length);
  });

  it.each([7.5, 0, 411.5, 4 * 3840 * 2])('%s ticks: none the file can give', (length) => {
    expect(valueOfLength(length)).toBeUndefined();
  });
});

// Voice 1 skips the middle of the bar with a forward; voice 2 comes in after a backup and a
// forward; the last note of each must keep its place.
const FORWARD_AND_BACKUP = `<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>
<part id="P1"><measure number="1">
<attributes><divisions>4</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>
<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>quarter</type></note>
<forward><duration>6</duration><voice>1</voice></forward>
<note><pitch><step>E</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>eighth</type></note>
<note><pitch><step>G</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>quarter</type></note>
<backup><duration>16</duration></backup>
<forward><duration>10</duration><voice>2</voice></forward>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>6</duration><voice>2</voice><type>quarter</type><dot/></note>
</measure></part></score-partwise>`;

function fromMusicXml(xml: string, settings: alphaTab.Settings): alphaTab.model.Score {
  const { score } = importScoreBytesWithEncoding(new TextEncoder().encode(xml), settings);
  finishScore(score, settings);
  return score;
}

// Where every beat with notes starts and how long it plays, voice by voice.
function noteTimes(score: alphaTab.model.Score): string[] {
  return score.tracks.flatMap((track) =>
    track.staves.flatMap((staff) =>
      staff.bars.flatMap((bar) =>
        bar.voices.flatMap((voice) =>
          voice.beats
            .filter((beat) => beat.notes.length > 0)
            .map((beat) => `${track.index}.${staff.index}.${bar.index}.${voice.index}: ${beat.notes.map((n) => n.realValue).join('+')} at ${beat.playbackStart} for ${beat.playbackDuration}`),
        ),
      ),
    ),
  );
}

describe('a saved MusicXML rhythm keeps every note in its place', () => {
  it.for<[string, string]>([
    ['rests skipped by a forward and a backup', FORWARD_AND_BACKUP],
    ['tuplets inside tuplets', 'musicxml-testsuite/23d-Tuplets-Nested.xml'],
    ['two staves with voices that skip time', 'musicxml4/partwise-staff-change.xml'],
  ])('%s', async ([, source], { skip }) => {
    const fromCorpus = !source.startsWith('<');
    if (fromCorpus && !existsSync(SCORES_DIR)) return skip();
    const settings = pageSettings();
    const score = fromCorpus ? await openAsTheAppDoes(source, settings) : fromMusicXml(source, settings);
    const before = noteTimes(score);
    const after = noteTimes(readSavedFile(saveAsTheAppDoes(score, settings), settings));
    expect(after).toEqual(before);
  });
});

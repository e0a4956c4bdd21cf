import * as alphaTab from '@coderline/alphatab';
import { strFromU8, unzipSync } from 'fflate';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { SCORES_DIR } from '../testing/scoreSummary';
import { openAsTheAppDoes, pageSettings, saveAsTheAppDoes } from './testing/roundTrip';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

function savedGpif(score: alphaTab.model.Score, settings: alphaTab.Settings): Document {
  const gpif = unzipSync(saveAsTheAppDoes(score, settings))['Content/score.gpif'];
  return new DOMParser().parseFromString(strFromU8(gpif), 'application/xml');
}

const childText = (element: Element, name: string) => element.querySelector(`:scope > ${name}`)?.textContent?.trim() ?? '';
const ids = (text: string) => text.split(/\s+/).filter((id) => id !== '' && id !== '-1');

interface DrumNote {
  track: number;
  articulation: number;
  midi: string | undefined;
  fret: string | undefined;
}

/**
 * The drum notes of a saved file as a reader that plays a kit by MIDI number meets them: each
 * with its track, its place in the track's kit and the MIDI number and fret it carries.
 */
function drumNotesOf(doc: Document): { kits: string[][][]; notes: DrumNote[] } {
  const byId = (selector: string) => new Map([...doc.querySelectorAll(selector)].map((e) => [e.getAttribute('id')!, e]));
  const bars = byId('Bars > Bar');
  const voices = byId('Voices > Voice');
  const beats = byId('Beats > Beat');
  const notes = byId('Notes > Note');
  const tracks = [...doc.querySelectorAll('Tracks > Track')];
  const kits = tracks.map((track) =>
    track.querySelector('InstrumentSet > Type')?.textContent === 'drumKit'
      ? [...track.querySelectorAll('InstrumentSet Articulation')].map((a) => ids(childText(a, 'InputMidiNumbers')))
      : [],
  );
  const staffCounts = tracks.map((track) => Math.max(1, track.querySelectorAll('Staves > Staff').length));
  const found: DrumNote[] = [];
  for (const masterBar of doc.querySelectorAll('MasterBars > MasterBar')) {
    const barIds = ids(childText(masterBar, 'Bars'));
    let at = 0;
    staffCounts.forEach((count, track) => {
      for (let staff = 0; staff < count; staff++, at++) {
        if (kits[track].length === 0) continue;
        for (const voiceId of ids(childText(bars.get(barIds[at])!, 'Voices')))
          for (const beatId of ids(childText(voices.get(voiceId)!, 'Beats')))
            for (const noteId of ids(childText(beats.get(beatId)!, 'Notes'))) {
              const note = notes.get(noteId)!;
              const property = (name: string) => note.querySelector(`Property[name="${name}"]`)?.textContent?.trim();
              found.push({ track, articulation: Number(childText(note, 'InstrumentArticulation')), midi: property('Midi'), fret: property('Fret') });
            }
      }
    });
  }
  return { kits, notes: found };
}

const DRUM_TEX = `\\track "Drums" \\instrument percussion
\\articulation defaults
(KickHit SnareHit).4 HiHatClosed.4 HiHatOpen.4 RideBell.4`;

type Opened = { score: alphaTab.model.Score; settings: alphaTab.Settings };

async function fromCorpus(file: string): Promise<Opened> {
  const settings = pageSettings();
  return { score: await openAsTheAppDoes(file, settings), settings };
}

async function fromTex(tex: string): Promise<Opened> {
  const settings = pageSettings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, settings);
  return { score: importer.readScore(), settings };
}

describe.skipIf(!existsSync(SCORES_DIR))('drum notes of a saved file carry their MIDI number', () => {
  // Each note's number must be one its kit's sound answers to, as a reader that plays the kit by
  // MIDI number looks it up; the fret carries the same number, as drum notes in Guitar Pro files do.
  it.each<[string, () => Promise<Opened>]>([
    ['a Guitar Pro 5 kit (built-in sounds named by id)', () => fromCorpus('guitarpro5/percussion-all.gp5')],
    ['a Guitar Pro 7 kit of its own', () => fromCorpus('conversion/full-song.gp')],
    ['an alphaTex kit', () => fromTex(DRUM_TEX)],
  ])('%s', async (_name, open) => {
    const { score, settings } = await open();
    const { kits, notes } = drumNotesOf(savedGpif(score, settings));
    expect(notes.length).toBeGreaterThan(0);
    const wrong = notes.filter(
      (note) => note.midi === undefined || note.midi !== note.fret || !kits[note.track][note.articulation]?.includes(note.midi),
    );
    expect(wrong.slice(0, 5)).toEqual([]);
  });
});

// What alphaTab's reader does not give back (docs/limitations.md) must still be in the file.
describe.skipIf(!existsSync(SCORES_DIR))("a saved file keeps what alphaTab's reader drops", () => {
  it('two Guitar Pro 4 tracks sharing a MIDI channel are both written on it', async () => {
    const { score, settings } = await fromCorpus('guitarpro4/fade-to-black.gp4');
    const channels = (track: alphaTab.model.Track) => `${track.playbackInfo.primaryChannel}/${track.playbackInfo.secondaryChannel}`;
    const written = [...savedGpif(score, settings).querySelectorAll('Tracks > Track')].map(
      (track) => `${childText(track.querySelector('MidiConnection')!, 'PrimaryChannel')}/${childText(track.querySelector('MidiConnection')!, 'SecondaryChannel')}`,
    );
    expect(channels(score.tracks[5])).toBe(channels(score.tracks[6]));
    expect(written).toEqual(score.tracks.map(channels));
  });

  it('a glissando between notes without strings is written on its note', async () => {
    const { score, settings } = await fromCorpus('musicxml-testsuite/33h-Spanners-Glissando.xml');
    const sliding = score.tracks[0].staves[0].bars.flatMap((bar) => bar.voices[0].beats.flatMap((beat) => beat.notes.filter((note) => note.slideOutType !== alphaTab.model.SlideOutType.None)));
    const notes = new Map([...savedGpif(score, settings).querySelectorAll('Notes > Note')].map((note) => [note.getAttribute('id'), note]));
    expect(sliding.length).toBeGreaterThan(0);
    expect(sliding.every((note) => !note.isStringed)).toBe(true);
    const flags = sliding.map((note) => notes.get(String(note.id))?.querySelector('Property[name="Slide"] > Flags')?.textContent);
    expect(flags).toEqual(sliding.map(() => '1'));
  });
});

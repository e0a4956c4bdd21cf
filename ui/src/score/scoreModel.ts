import * as alphaTab from '@coderline/alphatab';
import { storedZipOf } from './storedZip';
import { writeGp7File } from './saving/gp7File';

export type Score = alphaTab.model.Score;
export type Settings = alphaTab.Settings;

// Every model change ends here: repeat groups are rebuilt first, since finish reads them.
export function finishScore(score: Score, settings: Settings): void {
  score.rebuildRepeatGroups();
  score.finish(settings);
}

export function cloneScore(score: Score, settings: Settings): Score {
  const copy = alphaTab.model.JsonConverter.jsonToScore(alphaTab.model.JsonConverter.scoreToJson(score), settings);
  finishScore(copy, settings);
  return copy;
}

export function createEmptyScore(settings: Settings, title: string): Score {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString('|', settings);
  const score = importer.readScore();
  score.tracks.splice(0, score.tracks.length);
  score.masterBars.splice(0, score.masterBars.length);
  finishScore(score, settings);
  score.title = title;
  return score;
}

// A staff without bars gets one bar whose voice holds an empty placeholder beat, so that the score
// keeps one bar per staff for every master bar (the exporter and the renderer both rely on it).
function addEmptyBar(staff: alphaTab.model.Staff): void {
  const bar = new alphaTab.model.Bar();
  const voice = new alphaTab.model.Voice();
  const beat = new alphaTab.model.Beat();
  beat.isEmpty = true;
  voice.addBeat(beat);
  bar.addVoice(voice);
  staff.addBar(bar);
}

export function ensureFirstMasterBar(score: Score, settings: Settings): void {
  if (score.masterBars.length > 0) return;
  score.addMasterBar(new alphaTab.model.MasterBar());
  for (const track of score.tracks) {
    for (const staff of track.staves) if (staff.bars.length === 0) addEmptyBar(staff);
  }
  finishScore(score, settings);
}

export function serializeScoreJson(score: Score, settings: Settings): string {
  finishScore(score, settings);
  return alphaTab.model.JsonConverter.scoreToJson(score);
}

export function parseScoreJson(json: string, settings: Settings): Score {
  const score = alphaTab.model.JsonConverter.jsonToScore(json, settings);
  finishScore(score, settings);
  return score;
}

// alphaTab's loader tries its importers by content (Guitar Pro 3 to 7, MusicXML, Capella, alphaTex);
// a file none of them reads raises here, before anything reaches the view.
export function importScoreBytes(bytes: Uint8Array, settings: Settings): Score {
  return importScoreBytesWithEncoding(bytes, settings).score;
}

/** The imported score with the text encoding its import ended with (the render worker reads the same). */
export function importScoreBytesWithEncoding(bytes: Uint8Array, settings: Settings): { score: Score; encoding: string } {
  const given = settings.importer.encoding;
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings);
  if (!isGuitarPro3To5(bytes) || !hasUndecodedText(score)) return { score, encoding: given };
  // Guitar Pro 3 to 5 wrote its texts in the writer's Windows code page, which for the files we meet
  // is Windows-1252; read as UTF-8 they show replacement characters. Files in valid UTF-8 keep it.
  settings.importer.encoding = LEGACY_GUITAR_PRO_ENCODING;
  try {
    return { score: alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings), encoding: LEGACY_GUITAR_PRO_ENCODING };
  } finally {
    settings.importer.encoding = given;
  }
}

let importEntryLimit: number | null = null;

/**
 * The bytes to import in place of `bytes`: for a zip archive, the same archive with its entries
 * inflated natively ahead of the import (storedZip.ts); undefined when there is nothing to gain.
 */
export async function storedArchiveForImport(bytes: Uint8Array | ArrayBuffer): Promise<Uint8Array | undefined> {
  importEntryLimit ??= new alphaTab.Settings().importer.maxDecodingBufferSize;
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return (await storedZipOf(view, importEntryLimit).catch(() => null)) ?? undefined;
}

export const LEGACY_GUITAR_PRO_ENCODING = 'windows-1252';
const GUITAR_PRO_3_TO_5_MAGIC = 'FICHIER GUITAR PRO v';

export function isGuitarPro3To5(bytes: Uint8Array): boolean {
  if (bytes.length < GUITAR_PRO_3_TO_5_MAGIC.length + 2) return false;
  for (let i = 0; i < GUITAR_PRO_3_TO_5_MAGIC.length; i++) {
    if (bytes[i + 1] !== GUITAR_PRO_3_TO_5_MAGIC.charCodeAt(i)) return false;
  }
  return bytes[GUITAR_PRO_3_TO_5_MAGIC.length + 1] >= 0x33 && bytes[GUITAR_PRO_3_TO_5_MAGIC.length + 1] <= 0x35;
}

// U+FFFD is what the UTF-8 decoder puts where the bytes were no UTF-8; no real text carries it.
const UNDECODED = '\ufffd';

function hasUndecodedText(score: Score): boolean {
  const texts: Array<string | null | undefined> = [
    score.title, score.subTitle, score.artist, score.album, score.words, score.music,
    score.copyright, score.tab, score.instructions, score.notices,
  ];
  for (const masterBar of score.masterBars) texts.push(masterBar.section?.text, masterBar.section?.marker);
  for (const track of score.tracks) {
    texts.push(track.name, track.shortName);
    for (const staff of track.staves) {
      for (const chord of staff.chords?.values() ?? []) texts.push(chord.name);
      for (const bar of staff.bars) {
        for (const voice of bar.voices) {
          for (const beat of voice.beats) {
            texts.push(beat.text);
            if (beat.lyrics) texts.push(...beat.lyrics);
          }
        }
      }
    }
  }
  return texts.some((text) => typeof text === 'string' && text.includes(UNDECODED));
}

// Why a score cannot become a Guitar Pro 7 file: the format needs at least one track.
export type ExportProblem = 'noScore' | 'noTracks';

export function exportProblemOf(score: Score | null | undefined): ExportProblem | undefined {
  if (!score) return 'noScore';
  if (score.tracks.length === 0) return 'noTracks';
  return undefined;
}

// Guitar Pro 7 bytes of a score. A score with tracks but no bars gets the one empty bar the format
// needs; a score without tracks gives absent (see exportProblemOf). What the format can and cannot
// keep of a score is in saving/ (gp7File.ts).
export function scoreToGp7(score: Score, settings: Settings): Uint8Array | undefined {
  if (exportProblemOf(score)) return undefined;
  ensureFirstMasterBar(score, settings);
  finishScore(score, settings);
  return writeGp7File(score, settings);
}

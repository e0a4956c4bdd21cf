// Every MIDI file generated for in-page playback selects bank and program of each used channel at
// its very start, from the tracks' playback settings, and changes neither later on.
import * as alphaTab from '@coderline/alphatab';

interface ProgramBankEntry {
  coarse: number;
  fine: number;
  program: number;
}

const BANK_COARSE = 0;
const BANK_FINE = 32;

function clamp(value: number): number {
  return Math.min(127, Math.max(0, value));
}

export function programBankEntries(score: alphaTab.model.Score): Map<number, ProgramBankEntry> {
  const entries = new Map<number, ProgramBankEntry>();
  for (const track of score.tracks) {
    const info = track.playbackInfo;
    const bank = Math.max(0, Math.floor(info.bank ?? 0));
    const entry = { coarse: clamp(Math.floor(bank / 128)), fine: clamp(bank % 128), program: clamp(Math.floor(info.program ?? 0)) };
    entries.set(info.primaryChannel, entry);
    entries.set(info.secondaryChannel, entry);
  }
  return entries;
}

function isReplaced(event: alphaTab.midi.MidiEvent, channels: Map<number, ProgramBankEntry>): boolean {
  if (event instanceof alphaTab.midi.ProgramChangeEvent) return channels.has(event.channel);
  if (event instanceof alphaTab.midi.ControlChangeEvent) {
    return channels.has(event.channel) && (event.controller === BANK_COARSE || event.controller === BANK_FINE);
  }
  return false;
}

export function applyProgramBankFixups(score: alphaTab.model.Score | null | undefined, file: alphaTab.midi.MidiFile): void {
  if (!score) return;
  const channels = programBankEntries(score);
  if (channels.size === 0) return;
  for (const track of file.tracks) {
    const trackIndex = file.tracks.indexOf(track);
    const head: alphaTab.midi.MidiEvent[] = [];
    for (const [channel, entry] of channels) {
      head.push(
        new alphaTab.midi.ControlChangeEvent(trackIndex, 0, channel, BANK_COARSE, entry.coarse),
        new alphaTab.midi.ControlChangeEvent(trackIndex, 0, channel, BANK_FINE, entry.fine),
        new alphaTab.midi.ProgramChangeEvent(trackIndex, 0, channel, entry.program),
      );
    }
    const kept = track.events.filter((event) => !isReplaced(event, channels));
    track.events.splice(0, track.events.length, ...head, ...kept);
  }
}

/** The banks of the page's SoundFont (a General MIDI bank): its melodic presets are all in bank 0. */
const PAGE_MELODIC_BANKS: ReadonlySet<number> = new Set([0]);
const PERCUSSION_CHANNEL = 9;

/**
 * alphaTab's synthesizer finds no preset for a bank its SoundFont lacks and plays such a channel as
 * silence; SoundFont players take bank 0's preset of the program instead (the engine does). A bank
 * select of a melodic channel that names a bank the page's SoundFont does not have selects bank 0.
 * The percussion channel keeps its banks: the synthesizer falls back to its drum kits itself.
 */
export function fallBackToPageSoundFontBanks(file: alphaTab.midi.MidiFile): void {
  const coarse = new Map<number, number>();
  const selects = new Map<number, alphaTab.midi.ControlChangeEvent[]>();
  const settle = (channel: number) => {
    const pending = selects.get(channel) ?? [];
    const fine = pending.find((e) => e.controller === BANK_FINE)?.value ?? 0;
    const bank = ((coarse.get(channel) ?? 0) << 7) | fine;
    if (!PAGE_MELODIC_BANKS.has(bank)) for (const e of pending) e.value = 0;
    selects.delete(channel);
  };
  const events = file.tracks.flatMap((t) => t.events).sort((a, b) => a.tick - b.tick);
  for (const e of events) {
    if (!(e instanceof alphaTab.midi.ControlChangeEvent) || e.channel === PERCUSSION_CHANNEL) continue;
    if (e.controller !== BANK_COARSE && e.controller !== BANK_FINE) continue;
    if (e.controller === BANK_COARSE) {
      if (selects.has(e.channel)) settle(e.channel);
      coarse.set(e.channel, e.value);
    }
    const pending = selects.get(e.channel) ?? [];
    pending.push(e);
    selects.set(e.channel, pending);
  }
  for (const channel of [...selects.keys()]) settle(channel);
}

/** A MIDI file that plays one beat, for an audition. */
export function buildBeatAuditionMidi(api: { score: alphaTab.model.Score | null; settings: alphaTab.Settings }, beat: alphaTab.model.Beat): alphaTab.midi.MidiFile | undefined {
  const score = beat.voice?.bar?.staff?.track?.score ?? api.score;
  if (!score) return undefined;
  const file = new alphaTab.midi.MidiFile();
  const handler = new alphaTab.midi.AlphaSynthMidiFileHandler(file);
  const generator = new alphaTab.midi.MidiFileGenerator(score, api.settings, handler);
  generator.generateSingleBeat(beat);
  applyProgramBankFixups(score, file);
  fallBackToPageSoundFontBanks(file);
  return file;
}

export function beatPlaybackLength(beat: alphaTab.model.Beat): number {
  const read = () => (beat.playbackDuration > 0 ? beat.playbackDuration : beat.displayDuration > 0 ? beat.displayDuration : 0);
  let length = read();
  if (!(length > 0)) {
    beat.updateDurations();
    length = read();
  }
  return length > 0 ? length : 0;
}

// Whole bars through the edit-bars dialog: copy, cut, clear and paste of a bar range. The bar
// clipboard is one value of the page, shared by every tab and never persisted. Every staff of a
// copied track is recorded, so a piano part keeps both hands through a cut and paste.
import * as alphaTab from '@coderline/alphatab';
import { beatFromRecord, beatToRecord, createBlankBeat, findBarOfMasterBar, makeRebuiltBarStructure, type BeatRecord, type RebuiltBarStructure } from './clipboard';
import { copyStaffAttributes, insertBarAt, insertMasterBarAt, resetBarVoices } from './barStructure';
import { reindexScore, repairTies, updateBeatDurationsLogged } from './modelEdit';

type Bar = alphaTab.model.Bar;
type Staff = alphaTab.model.Staff;
type Score = alphaTab.model.Score;
type MasterBar = alphaTab.model.MasterBar;
type Settings = alphaTab.Settings;

export interface BarRecord {
  voices: Array<{ beats: BeatRecord[] }>;
}

export interface MasterBarRecord {
  timeSignatureNumerator: number;
  timeSignatureDenominator: number;
  isRepeatStart: boolean;
  repeatCount: number;
  alternateEndings: number;
}

export type BarRangeScope = 'current' | 'all';
export type PasteMode = 'at' | 'before' | 'end';

export interface BarRangeRequest {
  fromBar: number;
  toBar: number;
  scope?: BarRangeScope;
  pasteMode?: PasteMode;
  pasteRepeatCount?: number;
}

export interface NormalizedBarRangeRequest extends BarRangeRequest {
  scope: BarRangeScope;
  pasteMode: PasteMode;
  pasteRepeatCount: number;
  fromIndex: number;
  toIndex: number;
}

/** One track's bars: `bars` are its first staff's, `staves` every staff's (the first is `bars`). */
export interface BarClipboardTrack {
  trackIndex: number;
  bars: BarRecord[];
  staves: BarRecord[][];
}

export interface BarClipboard {
  masterBars: MasterBarRecord[];
  tracks: BarClipboardTrack[];
}

export const PASTE_REPEAT_MAX = 99;

let barClipboard: BarClipboard | null = null;

// ---- records -----------------------------------------------------------------------------------

export function barToRecord(bar: Bar): BarRecord {
  return { voices: bar.voices.map((voice) => ({ beats: voice.beats.map(beatToRecord) })) };
}

export function masterBarToRecord(masterBar: MasterBar): MasterBarRecord {
  return {
    timeSignatureNumerator: masterBar.timeSignatureNumerator,
    timeSignatureDenominator: masterBar.timeSignatureDenominator,
    isRepeatStart: masterBar.isRepeatStart,
    repeatCount: masterBar.repeatCount,
    alternateEndings: masterBar.alternateEndings,
  };
}

export function applyMasterBarRecord(masterBar: MasterBar, record: unknown): void {
  if (!record || typeof record !== 'object') return;
  const r = record as Partial<Record<keyof MasterBarRecord, unknown>>;
  if (typeof r.timeSignatureNumerator === 'number') masterBar.timeSignatureNumerator = r.timeSignatureNumerator;
  if (typeof r.timeSignatureDenominator === 'number') masterBar.timeSignatureDenominator = r.timeSignatureDenominator;
  if ('isRepeatStart' in r) masterBar.isRepeatStart = r.isRepeatStart === true;
  if ('repeatCount' in r) masterBar.repeatCount = typeof r.repeatCount === 'number' && r.repeatCount > 0 ? Math.round(r.repeatCount) : 0;
  if ('alternateEndings' in r) masterBar.alternateEndings = typeof r.alternateEndings === 'number' && r.alternateEndings > 0 ? r.alternateEndings : 0;
}

export function fillBarFromRecord(bar: Bar, record: BarRecord | undefined, voiceCount: number): void {
  const voices = record?.voices ?? [];
  const count = Math.max(1, voices.length, voiceCount);
  while (bar.voices.length > count) bar.voices.pop();
  while (bar.voices.length < count) bar.addVoice(new alphaTab.model.Voice());
  const staff = bar.staff;
  bar.voices.forEach((voice, v) => {
    voice.index = v;
    voice.bar = bar;
    voice.beats.splice(0, voice.beats.length);
    const beats = voices[v]?.beats ?? [];
    const built = beats.length > 0 ? beats.map((b) => beatFromRecord(b, staff?.track, !!staff?.isPercussion)) : [createBlankBeat()];
    for (const beat of built) {
      voice.addBeat(beat);
      updateBeatDurationsLogged(beat);
    }
  });
}

// ---- requests ----------------------------------------------------------------------------------

export function clampBarNumber(value: number, barCount: number): number {
  if (!Number.isFinite(value) || barCount < 1) return 1;
  return Math.min(barCount, Math.max(1, Math.round(value)));
}

export function clampPasteRepeatCount(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(PASTE_REPEAT_MAX, Math.max(1, Math.round(value)));
}

export function normalizeBarRangeRequest(request: BarRangeRequest, barCount: number): NormalizedBarRangeRequest {
  let fromBar = clampBarNumber(request.fromBar, barCount);
  let toBar = clampBarNumber(request.toBar, barCount);
  if (fromBar > toBar) [fromBar, toBar] = [toBar, fromBar];
  return {
    ...request,
    fromBar,
    toBar,
    scope: request.scope ?? 'current',
    pasteMode: request.pasteMode ?? 'at',
    pasteRepeatCount: request.pasteRepeatCount === undefined ? 1 : clampPasteRepeatCount(request.pasteRepeatCount),
    fromIndex: fromBar - 1,
    toIndex: toBar - 1,
  };
}

export function resolveScopeTracks(score: Score, scope: BarRangeScope | undefined, trackIndex?: number): number[] {
  if (score.tracks.length === 0) return [];
  if (scope === 'all') return score.tracks.map((_, i) => i);
  if (typeof trackIndex === 'number') {
    const at = score.tracks.findIndex((t) => t.index === trackIndex);
    if (at >= 0) return [at];
  }
  return [0];
}

// ---- clipboard ---------------------------------------------------------------------------------

export function hasBarClipboard(): boolean {
  return barClipboard !== null && barClipboard.tracks.length > 0;
}

export function clearBarClipboard(): void {
  barClipboard = null;
}

export function barClipboardBarCount(): number {
  return barClipboard?.tracks[0]?.bars.length ?? 0;
}

function staffBarAt(staff: Staff, index: number): Bar | undefined {
  return findBarOfMasterBar(staff, index) ?? staff.bars[index];
}

function readRange(score: Score, request: NormalizedBarRangeRequest, trackIndex: number | undefined): BarClipboard | null {
  const positions = resolveScopeTracks(score, request.scope, trackIndex);
  if (positions.length === 0) return null;
  const masterBars: MasterBarRecord[] = [];
  for (let i = request.fromIndex; i <= request.toIndex; i++) {
    const masterBar = score.masterBars[i];
    if (!masterBar) return null;
    masterBars.push(masterBarToRecord(masterBar));
  }
  const tracks: BarClipboardTrack[] = [];
  for (const position of positions) {
    const track = score.tracks[position];
    if (track.staves.length === 0) continue;
    const staves: BarRecord[][] = [];
    for (const staff of track.staves) {
      const bars: BarRecord[] = [];
      for (let i = request.fromIndex; i <= request.toIndex; i++) {
        const bar = staffBarAt(staff, i);
        if (!bar) return null;
        bars.push(barToRecord(bar));
      }
      staves.push(bars);
    }
    tracks.push({ trackIndex: track.index, bars: staves[0], staves });
  }
  return tracks.length > 0 ? { masterBars, tracks } : null;
}

export function copyBarsToClipboard(score: Score, request: BarRangeRequest, trackIndex?: number): boolean {
  const copied = readRange(score, normalizeBarRangeRequest(request, score.masterBars.length), trackIndex);
  if (!copied) return false;
  barClipboard = copied;
  return true;
}

function removeBars(score: Score, start: number, count: number): void {
  score.masterBars.splice(start, count);
  for (const track of score.tracks) for (const staff of track.staves) staff.bars.splice(start, count);
  reindexScore(score);
}

export function cutBarsToClipboard(score: Score, request: BarRangeRequest, settings: Settings, stringIndex: number): RebuiltBarStructure | undefined {
  const normalized = normalizeBarRangeRequest({ ...request, scope: 'all' }, score.masterBars.length);
  const copied = readRange(score, normalized, undefined);
  if (!copied) return undefined;
  barClipboard = copied;
  const count = normalized.toIndex - normalized.fromIndex + 1;
  if (count >= score.masterBars.length) {
    // A score keeps at least one bar: cutting them all leaves one blank bar in every staff.
    const firstMasterBar = score.masterBars[0];
    const models = new Map<Staff, Bar | undefined>();
    for (const track of score.tracks) for (const staff of track.staves) models.set(staff, staff.bars[0]);
    removeBars(score, 0, score.masterBars.length);
    const masterBar = insertMasterBarAt(score, 0);
    masterBar.timeSignatureNumerator = firstMasterBar.timeSignatureNumerator;
    masterBar.timeSignatureDenominator = firstMasterBar.timeSignatureDenominator;
    for (const [staff, model] of models) {
      const bar = insertBarAt(staff, 0, 1);
      copyStaffAttributes(model, bar);
    }
  } else {
    removeBars(score, normalized.fromIndex, count);
  }
  const remaining = score.masterBars.length;
  return makeRebuiltBarStructure(score, settings, {
    masterBarIndex: Math.max(0, Math.min(normalized.fromIndex, remaining - 1)),
    voiceIndex: 0,
    beatIndex: 0,
    stringIndex,
  });
}

export function clearBarRange(score: Score, request: BarRangeRequest, trackIndex?: number): boolean {
  const normalized = normalizeBarRangeRequest(request, score.masterBars.length);
  const positions = resolveScopeTracks(score, normalized.scope, trackIndex);
  let cleared = false;
  for (const position of positions) {
    for (const staff of score.tracks[position].staves) {
      for (let i = normalized.fromIndex; i <= normalized.toIndex; i++) {
        const bar = staffBarAt(staff, i);
        if (!bar) continue;
        resetBarVoices(bar);
        cleared = true;
      }
    }
  }
  return cleared;
}

// ---- paste -------------------------------------------------------------------------------------

function repeated<T>(items: T[], times: number): T[] {
  const out: T[] = [];
  for (let n = 0; n < times; n++) for (const item of items) out.push(JSON.parse(JSON.stringify(item)) as T);
  return out;
}

function voiceCountNear(staff: Staff, index: number): number {
  const bar = staff.bars[index] ?? staff.bars[index - 1] ?? staff.bars[0];
  return bar?.voices.length ?? 1;
}

export function pasteBarClipboard(
  score: Score,
  request: Partial<BarRangeRequest>,
  settings: Settings,
  cursorMasterBarIndex: number,
  cursorTrackIndex: number,
  voiceIndex: number,
  stringIndex: number,
): RebuiltBarStructure | undefined {
  const clipboard = barClipboard;
  if (!clipboard || clipboard.tracks.length === 0) return undefined;
  const times = clampPasteRepeatCount(request.pasteRepeatCount ?? 1);
  const payload: BarClipboard = {
    masterBars: repeated(clipboard.masterBars, times),
    tracks: clipboard.tracks.map((entry) => {
      const staves = entry.staves.map((bars) => repeated(bars, times));
      return { trackIndex: entry.trackIndex, bars: staves[0] ?? repeated(entry.bars, times), staves };
    }),
  };
  const mode = request.pasteMode ?? 'at';
  const count = score.masterBars.length;
  const from = request.fromBar;
  const requested = typeof from === 'number' && Number.isFinite(from) && Math.round(from) >= 1 ? Math.round(from) - 1 : cursorMasterBarIndex;
  const target = Math.max(0, Math.min(count - 1, requested));
  const oneCopy = barClipboardBarCount();
  const start = mode === 'end' ? count : target;
  const location = { masterBarIndex: start, voiceIndex: Math.max(0, voiceIndex), beatIndex: 0, stringIndex };
  if (mode !== 'end' && mode !== 'before' && payload.tracks.length === 1) {
    return overwriteInPlace(score, payload, start, cursorTrackIndex, settings, location);
  }
  const length = payload.tracks[0].bars.length;
  if (length === 0) return undefined;
  if (mode !== 'end' && mode !== 'before') removeBars(score, start, Math.min(Math.max(1, oneCopy), score.masterBars.length - start));
  for (let y = 0; y < length; y++) {
    const i = start + y;
    applyMasterBarRecord(insertMasterBarAt(score, i), payload.masterBars[y]);
    score.tracks.forEach((track, position) => {
      const entry = entryForTrack(payload, track.index, position, cursorTrackIndex);
      track.staves.forEach((staff, s) => {
        const record = recordsOf(entry, s)?.[y];
        const voices = Math.max(1, record?.voices.length ?? 0, voiceCountNear(staff, i));
        fillBarFromRecord(insertBarAt(staff, i, voices), record, voices);
      });
    });
  }
  for (const track of score.tracks) for (const staff of track.staves) repairTies(staff, start, start + length - 1);
  return makeRebuiltBarStructure(score, settings, location);
}

// A staff the clipboard has no bars for receives blank bars.
function recordsOf(entry: BarClipboardTrack | undefined, staffPosition: number): BarRecord[] | undefined {
  return entry?.staves[staffPosition];
}

function entryForTrack(payload: BarClipboard, trackIndex: number, position: number, cursorTrackIndex: number): BarClipboardTrack | undefined {
  const exact = payload.tracks.find((t) => t.trackIndex === trackIndex);
  if (exact) return exact;
  if (payload.tracks.length === 1) return trackIndex === cursorTrackIndex ? payload.tracks[0] : undefined;
  return payload.tracks[position] ?? payload.tracks[0];
}

function overwriteInPlace(
  score: Score,
  payload: BarClipboard,
  start: number,
  cursorTrackIndex: number,
  settings: Settings,
  location: RebuiltBarStructure['cursorLocation'],
): RebuiltBarStructure | undefined {
  const entry = payload.tracks[0];
  const track = score.tracks.find((t) => t.index === entry.trackIndex) ?? score.tracks.find((t) => t.index === cursorTrackIndex);
  if (!track || track.staves.length === 0) return undefined;
  const targetStaves = new Set(track.staves);
  const length = entry.bars.length;
  for (let g = 0; g < length; g++) {
    const i = start + g;
    let masterBar = score.masterBars[i];
    if (!masterBar) {
      masterBar = insertMasterBarAt(score, i);
      for (const other of score.tracks) {
        for (const staff of other.staves) {
          if (targetStaves.has(staff) || staffBarAt(staff, i)) continue;
          insertBarAt(staff, i, Math.max(1, voiceCountNear(staff, i - 1)));
        }
      }
    }
    applyMasterBarRecord(masterBar, payload.masterBars[g]);
    track.staves.forEach((staff, s) => {
      const record = recordsOf(entry, s)?.[g];
      const existing = staffBarAt(staff, i);
      const near = existing?.voices.length ?? voiceCountNear(staff, i - 1);
      const voices = Math.max(1, record?.voices.length ?? 0, near);
      fillBarFromRecord(existing ?? insertBarAt(staff, i, voices), record, voices);
    });
  }
  for (const staff of track.staves) repairTies(staff, start, start + length - 1);
  return makeRebuiltBarStructure(score, settings, location);
}

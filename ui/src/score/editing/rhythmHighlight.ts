// Bars whose notes do not fill their time signature are drawn with coloured staff and bar lines.
// The bar being edited stays uncoloured until the cursor leaves it, so filling a bar does not
// flash at every keystroke. The colours live in the bars' styles and show at the next render.
import * as alphaTab from '@coderline/alphatab';
import { isBarRhythmInvalid } from './modelEdit';
import { findBarOfMasterBar } from './clipboard';

type Bar = alphaTab.model.Bar;
type Score = alphaTab.model.Score;
type Sub = alphaTab.model.BarSubElement;

export type ScoreTheme = 'light' | 'dark';

const E = alphaTab.model.BarSubElement;

export function rhythmHighlightColor(theme?: ScoreTheme): string {
  return resolveTheme(theme) === 'dark' ? '#7f1d1d' : '#e53935';
}

function resolveTheme(theme?: ScoreTheme): ScoreTheme {
  if (theme) return theme;
  if (typeof document === 'undefined') return 'dark';
  return document.documentElement.getAttribute('data-tabs-theme') === 'dark' ? 'dark' : 'light';
}

export function rhythmHighlightSubElements(bar: Bar): Sub[] {
  const staff = bar.staff;
  const subs: Sub[] = [];
  if (staff.showStandardNotation) subs.push(E.StandardNotationStaffLine, E.StandardNotationBarLines);
  if (staff.showSlash) subs.push(E.SlashStaffLine, E.SlashBarLines);
  if (staff.showNumbered) subs.push(E.NumberedStaffLine, E.NumberedBarLines);
  if (staff.showTablature || staff.isPercussion) subs.push(E.GuitarTabsStaffLine, E.GuitarTabsBarLines);
  return subs;
}

function parseColor(css: string): alphaTab.model.Color {
  const hex = css.replace('#', '');
  return new alphaTab.model.Color(parseInt(hex.slice(0, 2), 16), parseInt(hex.slice(2, 4), 16), parseInt(hex.slice(4, 6), 16), 255);
}

type HighlightState = 'none' | 'coloured' | 'partial';

function stateOf(bar: Bar, subs: Sub[], color: alphaTab.model.Color): HighlightState {
  const colors = bar.style?.colors;
  if (!colors || subs.every((s) => !colors.get(s))) return 'none';
  return subs.every((s) => colors.get(s)?.raw === color.raw) ? 'coloured' : 'partial';
}

function colourBar(bar: Bar, subs: Sub[], color: alphaTab.model.Color): void {
  bar.style ??= new alphaTab.model.BarStyle();
  for (const sub of subs) bar.style.colors.set(sub, color);
}

function clearBar(bar: Bar, subs: Sub[]): void {
  const style = bar.style;
  if (!style) return;
  for (const sub of subs) style.colors.delete(sub);
  if (style.colors.size === 0) bar.style = undefined;
}

function paintBar(bar: Bar, active: number | undefined, editing: boolean, playing: boolean, color: alphaTab.model.Color): boolean {
  const subs = rhythmHighlightSubElements(bar);
  const state = stateOf(bar, subs, color);
  const excluded = editing && active !== undefined && bar.masterBar.index === active && !playing;
  if (!excluded && isBarRhythmInvalid(bar)) {
    if (state === 'coloured') return false;
    colourBar(bar, subs, color);
    return true;
  }
  if (state === 'none') return false;
  clearBar(bar, subs);
  return true;
}

interface RhythmApi {
  score: Score | null;
  settings: alphaTab.Settings;
  tracks?: alphaTab.model.Track[];
}

function renderedTracks(api: RhythmApi, score: Score): alphaTab.model.Track[] {
  const wanted = api.settings.core.tracks as unknown;
  if (wanted === undefined || wanted === null || wanted === 'all') return score.tracks;
  const positions = Array.isArray(wanted) ? (wanted as number[]) : typeof wanted === 'number' ? [wanted] : null;
  if (!positions) return score.tracks;
  return positions.map((p) => score.tracks[p]).filter((t): t is alphaTab.model.Track => !!t);
}

export function applyRhythmHighlights(api: RhythmApi, active: number | undefined, theme?: ScoreTheme, editToolsActive = false, playing = false): boolean {
  const score = api.score;
  if (!score) return false;
  const color = parseColor(rhythmHighlightColor(theme));
  let changed = false;
  for (const track of renderedTracks(api, score)) {
    for (const staff of track.staves) {
      for (const bar of staff.bars) changed = paintBar(bar, active, editToolsActive, playing, color) || changed;
    }
  }
  return changed;
}

export function findRhythmBar(api: RhythmApi, masterBarIndex: number, trackIndex?: number): Bar | undefined {
  const score = api.score;
  if (!score || masterBarIndex < 0) return undefined;
  const track =
    (trackIndex !== undefined ? score.tracks.find((t) => t.index === trackIndex) : undefined) ?? api.tracks?.[0] ?? score.tracks[0];
  const staff = track?.staves[0];
  return staff ? findBarOfMasterBar(staff, masterBarIndex) : undefined;
}

export function isActiveBarRhythmInvalid(api: RhythmApi, masterBarIndex: number | undefined, editToolsActive: boolean, trackIndex?: number): boolean {
  if (!editToolsActive || masterBarIndex === undefined) return false;
  const bar = findRhythmBar(api, masterBarIndex, trackIndex);
  return !!bar && isBarRhythmInvalid(bar);
}

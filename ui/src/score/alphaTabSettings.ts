import * as alphaTab from '@coderline/alphatab';
import { ALPHATAB_FONT_PATH, ALPHATAB_SCRIPT_PATH, ALPHATAB_SOUNDFONT_PATH, absoluteAssetUrl } from './alphaTabAssets';

export type ScoreAreaTheme = 'light' | 'dark';

type ColorResource =
  | 'staffLineColor'
  | 'barSeparatorColor'
  | 'barNumberColor'
  | 'mainGlyphColor'
  | 'secondaryGlyphColor'
  | 'scoreInfoColor';

const DARK_COLORS: Record<ColorResource, string> = {
  staffLineColor: 'rgb(90, 90, 90)',
  barSeparatorColor: 'rgb(221, 221, 238)',
  barNumberColor: 'rgb(52, 211, 153)',
  mainGlyphColor: 'rgb(255,255,255)',
  secondaryGlyphColor: 'rgb(255,255,255)',
  scoreInfoColor: 'rgb(255,255,255)',
};

// alphaTab's own colours, kept from a pristine record so the light theme restores them exactly.
const referenceResources = new alphaTab.Settings().display.resources;

type FontResource =
  | 'copyrightFont'
  | 'titleFont'
  | 'subTitleFont'
  | 'wordsFont'
  | 'effectFont'
  | 'timerFont'
  | 'fretboardNumberFont'
  | 'tablatureFont'
  | 'graceFont'
  | 'barNumberFont'
  | 'fingeringFont'
  | 'inlineFingeringFont'
  | 'markerFont'
  | 'directionsFont'
  | 'numberedNotationFont'
  | 'numberedNotationGraceFont';

const SANS = 'Noto Sans';
const SERIF = 'Noto Serif';
// alphaTab will not start rendering until every text font is available; where the Noto family is
// not installed the generic family of the same kind stands in.
const GENERIC_FALLBACK: Record<string, string> = { [SANS]: 'sans-serif', [SERIF]: 'serif' };

export const TEXT_FONT_FAMILIES: Record<FontResource, string> = {
  copyrightFont: SANS,
  titleFont: SERIF,
  subTitleFont: SERIF,
  wordsFont: SERIF,
  effectFont: SERIF,
  timerFont: SERIF,
  fretboardNumberFont: SANS,
  tablatureFont: SANS,
  graceFont: SANS,
  barNumberFont: SANS,
  fingeringFont: SERIF,
  inlineFingeringFont: SERIF,
  markerFont: SERIF,
  directionsFont: SERIF,
  numberedNotationFont: SANS,
  numberedNotationGraceFont: SANS,
};

function copyColor(color: alphaTab.model.Color): alphaTab.model.Color {
  return new alphaTab.model.Color(color.r, color.g, color.b, color.a);
}

export function setAlphaTabColors(settings: alphaTab.Settings, theme: ScoreAreaTheme): void {
  const resources = settings.display.resources;
  for (const key of Object.keys(DARK_COLORS) as ColorResource[]) {
    resources[key] =
      (theme === 'dark' ? alphaTab.model.Color.fromJson(DARK_COLORS[key]) : null) ?? copyColor(referenceResources[key]);
  }
}

function pageLogLevel(): string {
  const value = new URLSearchParams(location.search).get('loglevel');
  return value ?? 'info';
}

export function setAlphaTabDefaults(settings: alphaTab.Settings, theme: ScoreAreaTheme): void {
  settings.core.scriptFile = absoluteAssetUrl(ALPHATAB_SCRIPT_PATH);
  settings.core.fontDirectory = absoluteAssetUrl(ALPHATAB_FONT_PATH);
  settings.player.soundFont = absoluteAssetUrl(ALPHATAB_SOUNDFONT_PATH);
  settings.player.scrollMode = alphaTab.ScrollMode.Off;
  // alphaTab's synthesizer plays the score in the page; the engine takes over only where it is started.
  settings.player.playerMode = alphaTab.PlayerMode.EnabledSynthesizer;
  if (typeof window !== 'undefined' && typeof location !== 'undefined') {
    // alphaTab's filler parses the level by name, as it would from a settings file.
    const json = { core: { logLevel: pageLogLevel() } } as unknown;
    settings.fillFromJson(json as Parameters<alphaTab.Settings['fillFromJson']>[0]);
  }
  setAlphaTabColors(settings, theme);
  const resources = settings.display.resources;
  for (const [key, family] of Object.entries(TEXT_FONT_FAMILIES) as Array<[FontResource, string]>) {
    const font = resources[key];
    resources[key] = alphaTab.model.Font.withFamilyList([family, GENERIC_FALLBACK[family]], font.size, font.style, font.weight);
  }
}

// One record so the print export can reach both functions by name.
export const alphaTabSettingFunctions = { setAlphaTabColors, setAlphaTabDefaults };

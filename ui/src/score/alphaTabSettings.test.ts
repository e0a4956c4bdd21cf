import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { setAlphaTabColors, setAlphaTabDefaults, TEXT_FONT_FAMILIES } from './alphaTabSettings';

const COLOR_KEYS = [
  'staffLineColor',
  'barSeparatorColor',
  'barNumberColor',
  'mainGlyphColor',
  'secondaryGlyphColor',
  'scoreInfoColor',
] as const;

describe('score colours follow the score-area theme', () => {
  it('dark: opaque white glyphs and score information, green bar numbers', () => {
    const settings = new alphaTab.Settings();
    setAlphaTabColors(settings, 'dark');
    const r = settings.display.resources;
    for (const key of ['mainGlyphColor', 'secondaryGlyphColor', 'scoreInfoColor'] as const) {
      expect([r[key].r, r[key].g, r[key].b, r[key].a]).toEqual([255, 255, 255, 255]);
    }
    expect([r.barNumberColor.r, r.barNumberColor.g, r.barNumberColor.b]).toEqual([52, 211, 153]);
    expect([r.staffLineColor.r, r.barSeparatorColor.b]).toEqual([90, 238]);
  });

  it('switching back to light restores alphaTab defaults exactly', () => {
    const pristine = new alphaTab.Settings().display.resources;
    const settings = new alphaTab.Settings();
    setAlphaTabColors(settings, 'dark');
    setAlphaTabColors(settings, 'light');
    for (const key of COLOR_KEYS) {
      expect(settings.display.resources[key].raw).toBe(pristine[key].raw);
    }
    expect(settings.display.resources.barNumberColor.r).toBe(200);
    expect(settings.display.resources.secondaryGlyphColor.a).toBe(100);
  });
});

describe('base settings', () => {
  it('asset addresses are absolute, the synthesizer plays, fonts keep size and style with a generic fallback', () => {
    const settings = new alphaTab.Settings();
    const pristine = new alphaTab.Settings().display.resources;
    setAlphaTabDefaults(settings, 'dark');
    for (const url of [settings.core.fontDirectory, settings.core.scriptFile, settings.player.soundFont]) {
      expect(url).toMatch(/^[a-z]+:\/\/[^/]+\//);
    }
    expect(settings.core.fontDirectory!.endsWith('/font/')).toBe(true);
    expect(settings.player.soundFont!.endsWith('/soundfont/sonivox.sf2')).toBe(true);
    expect(settings.player.playerMode).toBe(alphaTab.PlayerMode.EnabledSynthesizer);
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Off);
    expect(settings.core.logLevel).toBe(alphaTab.LogLevel.Info);
    for (const [key, family] of Object.entries(TEXT_FONT_FAMILIES)) {
      const font = (settings.display.resources as unknown as Record<string, alphaTab.model.Font>)[key];
      const before = (pristine as unknown as Record<string, alphaTab.model.Font>)[key];
      expect(font.families).toEqual([family, family === 'Noto Sans' ? 'sans-serif' : 'serif']);
      expect([font.size, font.style, font.weight]).toEqual([before.size, before.style, before.weight]);
    }
  });

  it('the page address can ask for another log level', () => {
    history.replaceState(null, '', '/?loglevel=debug');
    const settings = new alphaTab.Settings();
    setAlphaTabDefaults(settings, 'light');
    history.replaceState(null, '', '/');
    expect(settings.core.logLevel).toBe(alphaTab.LogLevel.Debug);
  });
});

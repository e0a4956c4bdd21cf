import { act, fireEvent, render, screen } from '@testing-library/react';
import { observable, runInAction } from 'mobx';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { Slider } from '../Slider/Slider';
import { Tooltip } from './Tooltip';
import { TooltipSettingsContext, type TooltipSettingsSource } from './tooltipSettings';
import { stubPrimitiveDom } from '../testing/domStubs';

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});
afterAll(() => vi.unstubAllGlobals());

function withSettings(showTooltips: boolean, children: React.ReactNode) {
  const source: TooltipSettingsSource = observable({ settings: { showTooltips } });
  const view = render(<TooltipSettingsContext.Provider value={source}>{children}</TooltipSettingsContext.Provider>);
  return { source, view };
}

const hint = () => screen.queryAllByText('-6 dB').length > 0;

describe('Tooltip', () => {
  it('shows nothing but the trigger while tooltips are switched off, and follows the setting', async () => {
    const { source } = withSettings(false, <Tooltip trigger={<button>Loop</button>} content="Loop the selection" />);
    const button = screen.getByRole('button', { name: 'Loop' });
    fireEvent.focus(button);
    expect(screen.queryByText('Loop the selection')).toBeNull();

    act(() => runInAction(() => (source.settings.showTooltips = true)));
    fireEvent.focus(screen.getByRole('button', { name: 'Loop' }));
    expect((await screen.findAllByText('Loop the selection')).length).toBeGreaterThan(0);
  });

  it('keeps a slider value hint open while the thumb is pressed, even when the pointer leaves, until release', () => {
    withSettings(true, <Slider min={-48} max={6} value={-6} thumbTooltipContent="-6 dB" />);
    const thumb = screen.getByRole('slider', { name: 'Slider thumb' });
    fireEvent.pointerDown(thumb);
    expect(hint()).toBe(true);
    fireEvent.pointerLeave(thumb, { clientX: 400, clientY: 300 });
    fireEvent.pointerMove(document.body, { clientX: 420, clientY: 320 });
    expect(hint()).toBe(true);
    fireEvent.pointerUp(window);
    expect(hint()).toBe(false);
  });

  it('shows no slider value hint at all while tooltips are off', () => {
    withSettings(false, <Slider min={-48} max={6} value={-6} thumbTooltipContent="-6 dB" />);
    fireEvent.pointerDown(screen.getByRole('slider'));
    expect(hint()).toBe(false);
  });

  it('catches the press on a wrapper when the trigger is plain text', () => {
    withSettings(true, <Tooltip trigger="text" content="about text" persistWhilePressing />);
    fireEvent.pointerDown(screen.getByText('text'));
    expect(screen.queryAllByText('about text').length).toBeGreaterThan(0);
    fireEvent.pointerCancel(window);
    expect(screen.queryAllByText('about text')).toHaveLength(0);
  });
});

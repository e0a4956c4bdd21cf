import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { MetronomeSettingsDialog } from './MetronomeSettingsDialog';
import { PlayerPanelStoresContext } from './panelStores';
import { scriptedStores } from './testing/scriptedStores';

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

function mount(fields: Parameters<typeof scriptedStores>[0] = {}) {
  const scripted = scriptedStores(fields);
  render(
    <PlayerPanelStoresContext.Provider value={scripted.stores}>
      <MetronomeSettingsDialog open onOpenChange={() => {}} />
    </PlayerPanelStoresContext.Provider>,
  );
  return scripted;
}

// The rows run count-in, then sound.
const countInSelect = () => screen.getAllByRole('combobox')[0] as HTMLButtonElement;
const slider = (name: string) => screen.getByRole('slider', { name });
const sliderDisabled = (name: string) => slider(name).closest('[data-disabled]') !== null;

describe('MetronomeSettingsDialog', () => {
  it('enables the count-in select with the stored bar count once the count-in is switched on', () => {
    const { calls } = mount({ metronomeCountInBars: 0 });
    expect(countInSelect().disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable Count In' }));
    expect(calls).toEqual([['setCountInEnabled', true]]);
    expect(countInSelect().disabled).toBe(false);
    expect(countInSelect().textContent).toContain('2 bars');
  });

  it('shows a stored four-bar count-in as "4 bars"', () => {
    const { playerBar } = mount({ isCountInActive: true });
    act(() => playerBar.setMetronomeCountInBars(4));
    expect(countInSelect().textContent).toContain('4 bars');
  });

  it.each([
    { accent: true, accentDisabled: false },
    { accent: false, accentDisabled: true },
  ])('with the accent $accent the accent slider is disabled: $accentDisabled', ({ accent, accentDisabled }) => {
    mount({ metronomeAccentFirstBeat: accent });
    expect(sliderDisabled('Volume')).toBe(accentDisabled);
    expect(sliderDisabled('General Vol')).toBe(false);
  });

  it.each([
    { name: 'Volume', operation: 'setMetronomeAccentVolumeLevel' },
    { name: 'General Vol', operation: 'setMetronomeVolumeLevel' },
  ])('$name at the top of its travel sets +10 dB', ({ name, operation }) => {
    const { calls } = mount();
    fireEvent.keyDown(slider(name), { key: 'End' });
    const commits = calls.filter(([n, , options]) => n === operation && options === undefined);
    expect(commits).toHaveLength(1);
    expect(commits[0][1]).toBeCloseTo(10 ** (10 / 20), 6);
    expect(slider(name).getAttribute('aria-valuenow')).toBe('10');
  });

  it('reads the store, so a change made elsewhere shows at once', () => {
    const { playerBar } = mount();
    const enable = screen.getByRole('checkbox', { name: 'Enable' });
    expect(enable.getAttribute('aria-checked')).toBe('false');
    act(() => playerBar.setMetronomeEnabled(true));
    expect(enable.getAttribute('aria-checked')).toBe('true');
  });
});

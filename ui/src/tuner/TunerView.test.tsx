import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../app/i18n/testLocales';
import { i18n } from '../app/i18n/i18n';
import { TunerView } from './TunerView';
import { TUNER_LANGUAGE_KEY, TUNER_SETTINGS_KEY } from './tunerSettings';
import { workingConfigDefaults } from './tunerConfig';

// jsdom has no audio context, so capture fails at once: the view's settings are what is tested
// here (the real capture and detection run in the desktop's web view end to end).
beforeAll(async () => {
  await useRealLocales('en');
});
afterEach(() => {
  localStorage.clear();
});

const stored = () => JSON.parse(localStorage.getItem(TUNER_SETTINGS_KEY) ?? 'null');

async function mountWithSettings() {
  localStorage.setItem(TUNER_LANGUAGE_KEY, 'en');
  const view = render(<TunerView />);
  await screen.findByRole('alert');
  fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  return view;
}

describe('TunerView', () => {
  it('shows the capture failure in its banner and stays usable', async () => {
    await mountWithSettings();
    expect(screen.getByRole('alert').textContent).toBe('Error: AudioContext not supported');
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
  });

  it('stores a slider move with the parameters it maps to, and a reset stores the defaults', async () => {
    await mountWithSettings();
    fireEvent.change(document.getElementById('tuner-slider-smoothness')!, { target: { value: '0' } });
    expect(stored().sliders.smoothness).toBe(0);
    expect(stored().dev).toMatchObject({ smoothingAlpha: 0.4, medianWindow: 3 });
    expect((document.getElementById('tuner-dev-medianWindow') as HTMLInputElement).value).toBe('3');
    fireEvent.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(stored()).toEqual({
      sliders: { sensitivity: 50, smoothness: 70, greenZone: 13, rmsGate: 8, spectral: 50 },
      checkboxes: { rmsGateEnabled: true, spectralEnabled: true, octaveLockEnabled: true },
      dev: workingConfigDefaults(),
    });
    expect((document.getElementById('tuner-slider-smoothness') as HTMLInputElement).value).toBe('70');
  });

  it.each([
    { key: 'clarityThreshold', typed: '', kept: 0.825 },
    { key: 'clarityThreshold', typed: '7', kept: 0.99 },
    { key: 'lowpassFreq', typed: '-20', kept: 0 },
    { key: 'bufferSize', typed: '8192', kept: 8192 },
  ])('a developer field typed "$typed" for $key stores $kept, never NaN', async ({ key, typed, kept }) => {
    await mountWithSettings();
    const field = document.getElementById(`tuner-dev-${key}`) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(stored().dev[key]).toBeCloseTo(kept, 10);
    fireEvent.blur(field);
    if (field.tagName === 'INPUT') expect(Number(field.value)).toBeCloseTo(kept, 10);
  });

  it('speaks its own language while it shows, and gives the window its language back', async () => {
    await i18n.changeLanguage('en');
    const view = await mountWithSettings();
    fireEvent.change(document.getElementById('tuner-lang')!, { target: { value: 'ru' } });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Сбросить по умолчанию' })).toBeTruthy());
    expect(localStorage.getItem(TUNER_LANGUAGE_KEY)).toBe('ru');
    expect(document.documentElement.lang).toBe('ru');
    act(() => view.unmount());
    await waitFor(() => expect(i18n.language).toBe('en'));
  });
});

import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { PlayerPanel } from './PlayerPanel';
import { PlayerPanelStoresContext } from './panelStores';
import { scriptedStores } from './testing/scriptedStores';
import styles from './PlayerPanel.module.css';

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

function mount(fields: Parameters<typeof scriptedStores>[0] = {}, dropZoneId = 'top') {
  const scripted = scriptedStores(fields);
  const view = render(
    <PlayerPanelStoresContext.Provider value={scripted.stores}>
      <PlayerPanel dropZoneId={dropZoneId} />
    </PlayerPanelStoresContext.Provider>,
  );
  return { ...scripted, view };
}

const button = (name: string) => screen.getByRole('button', { name });
const TRANSPORT = [
  ['Previous bar', 'previousBar'],
  ['Play', 'togglePlayPause'],
  ['Stop', 'stop'],
  ['Loop', 'toggleLoop'],
  ['Metronome', 'toggleMetronome'],
  ['Count in', 'toggleCountIn'],
] as const;

describe('PlayerBar', () => {
  it('disables the playback buttons without a player, while the tuner still works', () => {
    const { calls } = mount({ canControlPlayback: false });
    for (const [label] of TRANSPORT) expect((button(label) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button('Tuner'));
    expect(calls).toEqual([['toggleTuner']]);
    expect(button('Tuner').getAttribute('aria-pressed')).toBe('true');
    // Without a player the metronome's context menu opens nothing.
    fireEvent.contextMenu(button('Metronome'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each(TRANSPORT)('%s calls %s', (label, operation) => {
    const { calls } = mount();
    fireEvent.click(button(label));
    expect(calls).toEqual([[operation]]);
  });

  it('names the play button after the state and shows the store fields', () => {
    const { playerBar } = mount({ currentBar: 3, currentBeat: 2, timeSignature: '6/8', speed: 0.8 });
    expect(screen.getByText('3.')).toBeTruthy();
    expect(screen.getByText('6/8')).toBeTruthy();
    expect(screen.getByText('.8x')).toBeTruthy();
    act(() => {
      playerBar.isPlaying = true;
    });
    expect(button('Pause')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Play' })).toBeNull();
  });

  it('opens the metronome settings from the metronome button context menu', () => {
    mount();
    const event = fireEvent.contextMenu(button('Metronome'));
    expect(event).toBe(false);
    expect(within(screen.getByRole('dialog')).getByText('Metronome')).toBeTruthy();
  });
});

describe('PlayerPanel', () => {
  it.each([
    ['top', false],
    ['bottom', false],
    ['left', true],
    ['right', true],
  ])('docked in %s is vertical: %s', (zone, vertical) => {
    const { view } = mount({}, zone);
    const panel = view.container.firstElementChild!;
    expect(panel.classList.contains(styles.panelVertical)).toBe(vertical);
    expect(panel.classList.contains(styles.panel)).toBe(!vertical);
  });

  it('keeps panel drags off its controls', () => {
    const { view } = mount();
    const guarded = view.container.querySelectorAll('[data-no-dnd-drag="true"]');
    expect(guarded).toHaveLength(4);
    for (const label of ['Play', 'Mixer', 'Library']) expect(button(label).closest('[data-no-dnd-drag="true"]')).not.toBeNull();
  });

  it('puts gain 1 at 0 dB, 70 % of the master volume travel, and double-click returns to it', () => {
    const { calls, playerBar } = mount({ masterVolume: 0.5 });
    const thumb = screen.getByRole('slider', { name: 'Master volume' });
    expect(thumb.getAttribute('aria-valuenow')).toBe('-6');
    fireEvent.doubleClick(thumb);
    expect(calls).toEqual([['setMasterVolume', 1]]);
    expect(screen.getByRole('slider', { name: 'Master volume' }).getAttribute('aria-valuenow')).toBe('0');
    // The primitive works on track positions: 0 dB is drawn at 70 % of the travel.
    expect((screen.getByRole('slider', { name: 'Master volume' }).parentElement as HTMLElement).style.left).toMatch(/^calc\(70(\.0+)?%/);
    expect(playerBar.masterVolume).toBe(1);
  });

  it('sends slider steps without undo and commits the top of the travel, +6 dB', () => {
    const { calls } = mount();
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Master volume' }), { key: 'End' });
    const volumes = calls.filter(([n]) => n === 'setMasterVolume');
    const commits = volumes.filter((c) => c.length === 2);
    const steps = volumes.filter((c) => c.length === 3);
    expect(commits).toHaveLength(1);
    expect(commits[0][1]).toBeCloseTo(10 ** (6 / 20), 9);
    for (const step of steps) expect(step[2]).toEqual({ recordUndo: false });
  });

  it.each([
    ['Mixer', 'setIsMixer'],
    ['Library', 'setIsLibrary'],
  ])('%s toggles its panel', (label, operation) => {
    const { calls } = mount();
    fireEvent.click(button(label));
    fireEvent.click(button(label));
    expect(calls).toEqual([
      [operation, true],
      [operation, false],
    ]);
  });
});

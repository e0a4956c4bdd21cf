import { render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import * as icons from './index';
import styles from './Icons.module.css';

// The box each icon is drawn in; buttons and rows are laid out around these sizes.
const boxes: Record<string, [number, number]> = {
  PlayIcon: [16, 16], PauseIcon: [16, 16], StopIcon: [16, 16], PreviousBarIcon: [16, 16], LoopIcon: [16, 16],
  TunerIcon: [16, 16], MetronomeIcon: [16, 16], CountInIcon: [18, 18], MixerIcon: [16, 16], LibraryIcon: [16, 16],
  InstrumentInputIcon: [16, 16], ConnectionDot: [4, 4], ChevronDownIcon: [8, 8], FaderThumbIcon: [24, 32],
  InstrumentIcon: [24, 24], DrumsIcon: [24, 22], BassIcon: [24, 24], PianoIcon: [24, 24], AcousticGuitarIcon: [24, 24],
  FretboardToolIcon: [16, 16], PianoRollToolIcon: [16, 12], DrumPanelToolIcon: [14, 14], EditToolIcon: [16, 16],
  BarsToolIcon: [16, 16], CollapsedMenuIcon: [20, 20], SidebarToggleIcon: [16, 16], FxIcon: [13, 9], AddIcon: [15, 15],
  CheckboxCheckedIcon: [16, 16], CheckboxUncheckedIcon: [16, 16], ReverseOrientationIcon: [16, 16], CollapseIcon: [13, 13],
  ExpandIcon: [16, 16], BendIcon: [16, 16], ReleaseIcon: [16, 16], BendReleaseIcon: [16, 16], PrebendIcon: [16, 16],
  DiveIcon: [16, 16], DipIcon: [16, 16],
};
const ACTIVE_ICONS = ['PlayIcon', 'PauseIcon', 'StopIcon', 'PreviousBarIcon', 'LoopIcon', 'TunerIcon', 'MetronomeIcon', 'CountInIcon', 'MixerIcon', 'LibraryIcon'];
const SPEAKING_ICONS = ['DrumPanelToolIcon'];

const svgOf = (Icon: ComponentType<Record<string, unknown>>, props: Record<string, unknown> = {}) =>
  render(<Icon {...props} />).container.querySelector('svg')!;

describe('icons', () => {
  const exported = Object.entries(icons as unknown as Record<string, ComponentType<Record<string, unknown>>>);

  it('every exported icon has its box', () => {
    expect(exported.map(([name]) => name).sort()).toEqual(Object.keys(boxes).sort());
  });

  it.each(exported)('%s has its box and is hidden unless it speaks for itself', (name, Icon) => {
    const svg = svgOf(Icon);
    expect([Number(svg.getAttribute('width')), Number(svg.getAttribute('height'))]).toEqual(boxes[name]);
    expect(svg.getAttribute('aria-hidden')).toBe(SPEAKING_ICONS.includes(name) ? null : 'true');
  });

  it.each(ACTIVE_ICONS)('%s combines its icon class, the active class and the caller class', (name) => {
    const Icon = (icons as unknown as Record<string, ComponentType<Record<string, unknown>>>)[name];
    expect(svgOf(Icon, { className: 'mine' }).getAttribute('class')).toBe(`${styles.icon} mine`);
    expect(svgOf(Icon, { isActive: true, className: 'mine' }).getAttribute('class')).toBe(`${styles.icon} ${styles.active} mine`);
  });

  it('fader thumbs on one page clip with their own ids and keep the rotation under a caller style', () => {
    const { container } = render(
      <>
        <icons.FaderThumbIcon style={{ opacity: 0.5 }} />
        <icons.FaderThumbIcon />
      </>,
    );
    const ids = [...container.querySelectorAll('clipPath')].map((clip) => clip.id);
    expect(new Set(ids).size).toBe(2);
    const first = container.querySelector('svg')!;
    expect(first.style.transform).toBe('rotate(90deg)');
    expect(first.style.opacity).toBe('0.5');
    expect(first.querySelector('g')!.getAttribute('clip-path')).toBe(`url(#${ids[0]})`);
  });

  it.each([
    { isConnected: undefined, fill: '#19B023' },
    { isConnected: false, fill: '#E05555' },
  ])('a connection dot with isConnected $isConnected is filled $fill', ({ isConnected, fill }) => {
    const svg = svgOf(icons.ConnectionDot as ComponentType<Record<string, unknown>>, { isConnected });
    expect(svg.querySelector('circle')!.getAttribute('fill')).toBe(fill);
  });
});

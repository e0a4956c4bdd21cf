import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { TempoField } from './TempoField';
import { scriptedStores } from './testing/scriptedStores';

beforeAll(() => useRealLocales('en'));

function mount() {
  const scripted = scriptedStores({ temp: 100 });
  render(
    <div>
      <TempoField playerBar={scripted.playerBar} />
      <span data-testid="outside">score</span>
    </div>,
  );
  const field = screen.getByRole('textbox', { name: 'Tempo' }) as HTMLInputElement;
  act(() => field.focus());
  return { ...scripted, field };
}

const type = (field: HTMLInputElement, text: string) => fireEvent.change(field, { target: { value: text } });
const paste = (field: HTMLInputElement, text: string) =>
  fireEvent.paste(field, { clipboardData: { getData: () => text } });

describe('TempoField', () => {
  it.each([
    { name: '1000 is refused', act: (f: HTMLInputElement) => type(f, '1000'), text: '100', temps: [] },
    { name: '0 is refused', act: (f: HTMLInputElement) => type(f, '0'), text: '100', temps: [] },
    { name: 'pasted 12a is ignored', act: (f: HTMLInputElement) => paste(f, '12a'), text: '100', temps: [] },
    { name: 'pasted blanks around 120 are trimmed', act: (f: HTMLInputElement) => paste(f, '  120 '), text: '120', temps: [] },
    {
      name: 'emptied and Enter restores the tempo',
      act: (f: HTMLInputElement) => {
        type(f, '');
        fireEvent.keyDown(f, { key: 'Enter' });
      },
      text: '100',
      temps: [],
    },
    {
      name: 'Enter commits once',
      act: (f: HTMLInputElement) => {
        type(f, '90');
        fireEvent.keyDown(f, { key: 'Enter' });
      },
      text: '90',
      temps: [90],
    },
    {
      name: 'Escape after 90 keeps the tempo',
      act: (f: HTMLInputElement) => {
        type(f, '90');
        fireEvent.keyDown(f, { key: 'Escape' });
      },
      text: '100',
      temps: [],
    },
    {
      name: 'a press outside commits once',
      act: (f: HTMLInputElement) => {
        type(f, '75');
        fireEvent.pointerDown(screen.getByTestId('outside'));
      },
      text: '75',
      temps: [75],
    },
    {
      name: 'blur commits',
      act: (f: HTMLInputElement) => {
        type(f, '130');
        act(() => f.blur());
      },
      text: '130',
      temps: [130],
    },
  ])('$name', ({ act: run, text, temps }) => {
    const { field, calls } = mount();
    run(field);
    expect(field.value).toBe(text);
    expect(calls.filter(([n]) => n === 'setTemp').map(([, v]) => v)).toEqual(temps);
  });

  it('follows the store while not focused, and not while typing', () => {
    const { field, playerBar } = mount();
    type(field, '88');
    act(() => {
      playerBar.temp = 140;
    });
    expect(field.value).toBe('88');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('140');
    act(() => {
      playerBar.temp = 60;
    });
    expect(field.value).toBe('60');
  });
});

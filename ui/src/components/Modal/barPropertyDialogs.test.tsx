import { fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactElement } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../testing/domStubs';
import { tex } from '../../score/testing/alphaTex';
import { RepeatCloseModal } from './RepeatCloseModal';
import { AltEndingModal } from './AltEndingModal';
import { TrillModal } from './TrillModal';
import { EditBarsModal, type EditBarsModalProps } from './EditBarsModal';
import { endingMaskToSet, endingSetToMask, trillConfigOfNote } from './editDialogRules';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});

// An owner holding the open state; "reopen" opens the dialog again.
function Owned({ dialog }: { dialog: (open: boolean, setOpen: (v: boolean) => void) => ReactElement }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      {dialog(open, setOpen)}
    </>
  );
}

const button = (name: string) => screen.getByRole('button', { name });
const spin = (name: string) => screen.getByRole('spinbutton', { name }) as HTMLInputElement;
const type = (name: string, text: string) => {
  fireEvent.change(spin(name), { target: { value: text } });
  fireEvent.blur(spin(name));
};

describe('RepeatCloseModal', () => {
  it.each([
    [0, 2],
    [1, 2],
    [150, 99],
  ])('opens a bar with count %i at %i and Apply writes it', (initial, shown) => {
    const onApply = vi.fn();
    render(<Owned dialog={(open, setOpen) => <RepeatCloseModal open={open} onOpenChange={setOpen} initialRepeatCount={initial} onApply={onApply} onClear={vi.fn()} />} />);
    expect(screen.getByText(`${shown} times`)).toBeTruthy();
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply).toHaveBeenCalledWith(shown);
  });

  it('stops at 2 and 99 and resets on reopening', () => {
    render(<Owned dialog={(open, setOpen) => <RepeatCloseModal open={open} onOpenChange={setOpen} initialRepeatCount={2} onApply={vi.fn()} onClear={vi.fn()} />} />);
    fireEvent.click(button('Decrease repeat count'));
    expect(screen.getByText('2 times')).toBeTruthy();
    // Found once: a role query reads the styles of the whole dialog, far too slow to repeat 120 times.
    const increase = button('Increase repeat count');
    for (let i = 0; i < 120; i++) fireEvent.click(increase);
    expect(screen.getByText('99 times')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    fireEvent.click(screen.getByText('reopen'));
    expect(screen.getByText('2 times')).toBeTruthy();
  });
});

describe('AltEndingModal', () => {
  it('a mask of 5 ticks endings 1 and 3; Apply with nothing ticked stores 0', () => {
    const onApply = vi.fn();
    render(<Owned dialog={(open, setOpen) => <AltEndingModal open={open} onOpenChange={setOpen} initialMask={5} onApply={onApply} onClear={vi.fn()} />} />);
    const box = (n: number) => screen.getByRole('checkbox', { name: `Ending ${n}` });
    expect([1, 2, 3, 4].map((n) => box(n).getAttribute('aria-checked'))).toEqual(['true', 'false', 'true', 'false']);
    fireEvent.click(box(1));
    fireEvent.click(box(3));
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith(0);
  });

  it.each([
    [5, [1, 3]],
    [0b110000000, [8]],
    [0, []],
  ])('mask %i is the endings %o', (mask, set) => {
    expect([...endingMaskToSet(mask)]).toEqual(set);
  });

  it('only endings 1 to 8 make a mask', () => {
    expect(endingSetToMask([1, 3, 9, 0, 2.5])).toBe(5);
  });
});

describe('TrillModal', () => {
  const note = (fret: number, trill?: { fret: number; speed: number }) => ({
    fret,
    isTrill: !!trill,
    trillFret: trill?.fret ?? 0,
    trillSpeed: trill?.speed ?? 0,
  });

  it.each([
    ['fret 3', note(3), { trillFret: 5, trillSpeed: 32 }],
    ['fret 23', note(23), { trillFret: 24, trillSpeed: 32 }],
    ['fret 24 opens at its own fret', note(24), { trillFret: 24, trillSpeed: 32 }],
    ['a trill at speed 64', note(3, { fret: 7, speed: 64 }), { trillFret: 7, trillSpeed: 32 }],
    ['a trill at sixteenths', note(3, { fret: 30, speed: 16 }), { trillFret: 24, trillSpeed: 16 }],
  ])('%s', (_name, n, config) => {
    expect(trillConfigOfNote(n)).toEqual(config);
  });

  it('the real model note reads the same way', () => {
    const n = tex('3.1{tr 7 16}.4').tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0];
    expect(trillConfigOfNote(n)).toEqual({ trillFret: 7, trillSpeed: 16 });
  });

  it('limits the typed fret, keeps the previous one for a bare minus, and reports the period chosen', () => {
    const onApply = vi.fn();
    render(<Owned dialog={(open, setOpen) => <TrillModal open={open} onOpenChange={setOpen} initialConfig={{ trillFret: 5, trillSpeed: 32 }} onApply={onApply} onClear={vi.fn()} />} />);
    type('Trill fret', '30');
    expect(spin('Trill fret').value).toBe('24');
    type('Trill fret', '-');
    expect(spin('Trill fret').value).toBe('24');
    expect(button('1/32 note (-/+)').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(button('1/8 note (-/+)'));
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ trillFret: 24, trillSpeed: 8 });
    fireEvent.click(screen.getByText('reopen'));
    expect(spin('Trill fret').value).toBe('5');
  });
});

describe('EditBarsModal', () => {
  function mount(props: Partial<EditBarsModalProps>) {
    const onApply = vi.fn();
    const all: EditBarsModalProps = {
      open: true,
      onOpenChange: () => {},
      variant: 'copy',
      title: 'Copy Bars',
      totalBars: 12,
      initialFromBar: 1,
      initialToBar: 1,
      onApply,
      onCancel: vi.fn(),
      ...props,
    };
    render(<Owned dialog={(open, setOpen) => <EditBarsModal {...all} open={open} onOpenChange={setOpen} />} />);
    return onApply;
  }

  it('with 0 bars every bar stepper shows 1 and allows only 1', () => {
    const onApply = mount({ totalBars: 0, initialFromBar: 5, initialToBar: 7 });
    expect(spin('From bar').value).toBe('1');
    fireEvent.click(button('Increase to bar'));
    expect(spin('To bar').value).toBe('1');
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ fromBar: 1, toBar: 1, scope: 'current' });
  });

  it('with 12 bars typing 40 into "to" gives 12; from 7 to 3 pass as they are', () => {
    const onApply = mount({ variant: 'empty', initialFromBar: 7, initialToBar: 3 });
    type('To bar', '40');
    expect(spin('To bar').value).toBe('12');
    type('To bar', '3');
    fireEvent.click(button('All the tracks'));
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ fromBar: 7, toBar: 3, scope: 'all' });
  });

  it('cut shows no scope and reports none', () => {
    const onApply = mount({ variant: 'cut', initialFromBar: 2, initialToBar: 5 });
    expect(screen.queryByRole('button', { name: 'All the tracks' })).toBeNull();
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ fromBar: 2, toBar: 5 });
  });

  it('paste: the times label names the copy size, "end" hides the target, the value keeps fromBar', () => {
    const onApply = mount({ variant: 'paste', initialFromBar: 4, initialToBar: 4, clipboardBarCount: 2 });
    expect(screen.getByText('Times (2 bars each)')).toBeTruthy();
    type('Paste repeat count', '3');
    fireEvent.click(button('Add the clipboard at the end of the score'));
    expect(screen.queryByRole('spinbutton', { name: 'Paste target bar' })).toBeNull();
    fireEvent.click(button('Apply'));
    expect(onApply).toHaveBeenCalledWith({ fromBar: 4, toBar: 4, pasteMode: 'end', pasteRepeatCount: 3 });
  });

  it('each opening starts afresh: times 1, scope current', () => {
    const onApply = mount({ variant: 'paste', initialFromBar: 4, initialToBar: 4 });
    type('Paste repeat count', '9');
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(onApply).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('reopen'));
    expect(spin('Paste repeat count').value).toBe('1');
  });
});

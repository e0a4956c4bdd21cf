import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Select } from './Select';
import type { SelectOption } from './selectDisplay';

const options: SelectOption[] = [
  { value: 5, label: 'Five' },
  { value: 'red', label: 'Red', hex: '#ff0000' },
  { value: 'off', label: 'Off', disabled: true },
];

describe('Select trigger text', () => {
  const cases: Array<{ name: string; props: Partial<Parameters<typeof Select>[0]>; text: string }> = [
    { name: 'explicit display text wins over the label', props: { value: 5, triggerDisplayValue: 'Custom' }, text: 'Custom' },
    { name: 'numeric option matched by its text', props: { value: '5' }, text: 'Five' },
    { name: 'value naming no option shows the raw value', props: { value: 'gone', placeholder: 'Pick' }, text: 'gone' },
    { name: 'no value shows the placeholder', props: { placeholder: 'Pick' }, text: 'Pick' },
    { name: 'a null value shows the placeholder', props: { value: null, placeholder: 'Pick' }, text: 'Pick' },
    { name: 'neither value nor placeholder shows nothing', props: {}, text: '' },
    { name: 'an uncontrolled default shows its label', props: { defaultValue: 'red' }, text: 'Red' },
    { name: 'empty display text falls through to the label', props: { value: 'red', triggerDisplayValue: '' }, text: 'Red' },
  ];
  it.each(cases)('$name', ({ props, text }) => {
    render(<Select options={options} {...props} />);
    expect(screen.getByRole('combobox').textContent).toBe(text);
  });

  it('colours the value with a chosen colour option and draws its dot', () => {
    render(<Select options={options} value="red" valueClassName="v" />);
    const value = screen.getByRole('combobox').querySelector('.v') as HTMLElement;
    expect(value.style.color).toBe('rgb(255, 0, 0)');
    expect(value.querySelector('span')?.style.background).toBe('rgb(255, 0, 0)');
  });

  it('an explicit value colour beats the option colour', () => {
    render(<Select options={options} value="red" valueClassName="v" valueColor="#00ff00" />);
    const value = screen.getByRole('combobox').querySelector('.v') as HTMLElement;
    expect(value.style.color).toBe('rgb(0, 255, 0)');
  });
});

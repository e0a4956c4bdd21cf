import { fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { TabEditContextMenu, type TabEditContextMenuProps } from './TabEditContextMenu';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});

function mount(props: Partial<TabEditContextMenuProps> = {}) {
  const handlers = { onOpenChange: vi.fn(), onSelectFret: vi.fn(), onAction: vi.fn() };
  render(<TabEditContextMenu open anchorPoint={{ x: 40, y: 50 }} {...handlers} {...props} />);
  return handlers;
}

describe('TabEditContextMenu', () => {
  it('lists the bar operations in order and reports a choice', () => {
    const h = mount();
    const items = screen.getAllByRole('menuitem').map((e) => e.textContent);
    expect(items).toEqual(['Note', 'Cut', 'Copy', 'Paste', 'Insert a Bar', 'Clear Bars']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Insert a Bar' }));
    expect(h.onAction).toHaveBeenCalledWith('insertBar');
  });

  it('with empty clipboards Paste is dimmed and cannot be chosen', () => {
    const h = mount({ pasteDisabled: true });
    const paste = screen.getByRole('menuitem', { name: 'Paste' });
    expect(paste.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(paste);
    expect(h.onAction).not.toHaveBeenCalled();
  });

  it('the Note sub-menu lists frets 0 to 24 and reports the fret', () => {
    const h = mount();
    const trigger = screen.getByRole('menuitem', { name: 'Note' });
    fireEvent.keyDown(trigger, { key: 'ArrowRight' });
    const frets = [...document.querySelectorAll('[data-tab-edit-fret-menu] [data-fret]')].map((e) => e.textContent);
    expect(frets).toEqual(Array.from({ length: 25 }, (_, i) => String(i)));
    fireEvent.click(document.querySelector('[data-fret="7"]') as HTMLElement);
    expect(h.onSelectFret).toHaveBeenCalledWith(7);
  });

  it('shows nothing without an anchor', () => {
    mount({ anchorPoint: null });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { AboutPanel } from './AboutPanel';
import styles from './AboutPanel.module.css';

const bridge = new RecordedBridge().install();
afterEach(() => bridge.reset());

const base = { versionLabel: 'Version 0.1.5 (Build 0022)', copyright: '© 2026 Velmor' };

describe('AboutPanel', () => {
  it.each([
    { lines: undefined, shown: null },
    { lines: ['', ''] as const, shown: null },
    { lines: ['Starting the engine', ''] as const, shown: ['Starting the engine', '\u00a0'] },
    { lines: ['', 'Loading plug-ins'] as const, shown: ['\u00a0', 'Loading plug-ins'] },
  ])('status lines $lines', ({ lines, shown }) => {
    const { container } = render(<AboutPanel {...base} statusLines={lines} />);
    const status = container.querySelector(`.${styles.status}`);
    if (shown === null) {
      expect(status).toBeNull();
      expect(container.querySelector(`.${styles.statusSpacer}`)).not.toBeNull();
    } else {
      expect(status?.getAttribute('aria-live')).toBe('polite');
      expect([...container.querySelectorAll(`.${styles.statusLine}`)].map((line) => line.textContent)).toEqual(shown);
    }
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('opens the web site through the desktop opener in place of the status area', async () => {
    bridge.on('opener:open_url', () => null);
    const { container } = render(
      <AboutPanel {...base} statusLines={['kept out', '']} websiteLabel="velmor.example" websiteUrl="https://velmor.example/" />,
    );
    expect(container.querySelector(`.${styles.status}`)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'velmor.example' }));
    await waitFor(() => expect(bridge.callsOf('opener:open_url')).toEqual([{ url: 'https://velmor.example/' }]));
    expect(screen.getByText('Version 0.1.5 (Build 0022)')).toBeTruthy();
    expect(screen.getByText('© 2026 Velmor')).toBeTruthy();
  });
});

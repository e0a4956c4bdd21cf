import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { RootStore } from '../RootStore';
import { RootStoreContext } from '../rootStoreContext';
import { AudioConfigStore, UserSettingsStore } from '../../settings';
import { FakeSettingsFiles } from '../../settings/testing/FakeSettingsFiles';
import { useRealLocales } from '../i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { AutosaveRecoveryDialog } from './AutosaveRecoveryDialog';

beforeAll(async () => {
  stubPrimitiveDom();
  await useRealLocales('en');
});

const minutesAgo = (n: number) => Date.now() - n * 60_000;
const draft = (tabId: string, label: string, savedAt: number, sourcePath: string | null) => ({
  tabId,
  label,
  sourcePath,
  scoreJson: '{}',
  viewState: null,
  savedAt,
  appBuild: 22,
});

async function shown() {
  const files = new FakeSettingsFiles({
    'autosave.json': {
      autosave: {
        version: 1,
        sessionOpen: true,
        drafts: {
          a: draft('a', 'chords', minutesAgo(0.2), '/m/chords.gp'),
          b: draft('b', 'tuplets', minutesAgo(1), null),
          c: draft('c', 'riff', minutesAgo(42), '/m/riff.gp5'),
        },
      },
    },
  });
  const root = new RootStore({
    windowKind: 'main',
    userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
    audioConfig: new AudioConfigStore({ openFile: files.open }),
    openAutosaveFile: files.open,
  });
  await root.init();
  root.bootstrap.markEngineReady();
  render(
    <RootStoreContext.Provider value={root}>
      <AutosaveRecoveryDialog />
    </RootStoreContext.Provider>,
  );
  return { root, stored: () => files.stored('autosave.json', 'autosave') as { drafts: Record<string, unknown> } };
}

describe('the recovery dialog', () => {
  it('lists each draft with its age and file', async () => {
    await shown();
    const items = [...document.querySelectorAll('[data-draft]')].map((li) => li.textContent);
    expect(items).toEqual(['chordsSaved just now · /m/chords.gp', 'tupletsSaved 1 minute ago', 'riffSaved 42 minutes ago · /m/riff.gp5']);
  });

  it.each([
    { how: 'the Discard button', act: () => fireEvent.click(screen.getByRole('button', { name: 'Discard' })) },
    { how: 'Escape', act: () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }) },
  ])('$how drops every draft and opens no tab', async ({ act: dismiss }) => {
    const { root, stored } = await shown();
    expect(Object.keys(stored().drafts)).toEqual(['a', 'b', 'c']);
    dismiss();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(root.autosave.isRecoveryModalOpen).toBe(false);
    expect(stored().drafts).toEqual({});
    expect(root.projectTabs.tabs).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

// Every window loads the same page; its label (else its path) says what it shows.
import { currentWindowLabel as bridgeWindowLabel } from '/native/core.js';

export type WindowKind = 'main' | 'floating' | 'tuner';

/** The window's label from the page metadata, when it is non-empty text. */
export function currentWindowLabel(): string | undefined {
  try {
    if (typeof window === 'undefined') return undefined;
    return bridgeWindowLabel();
  } catch {
    return undefined;
  }
}

export function detectWindowKind(
  label: string | undefined = currentWindowLabel(),
  path: string = typeof window === 'undefined' ? '/' : window.location.pathname,
): WindowKind {
  if (label === 'main') return 'main';
  if (label === 'tuner') return 'tuner';
  if (label !== undefined && label.startsWith('floating')) return 'floating';
  if (path.startsWith('/floating')) return 'floating';
  if (path.startsWith('/tuner')) return 'tuner';
  return 'main';
}

export const isMainWindow = (): boolean => detectWindowKind() === 'main';
export const isFloatingWindow = (): boolean => detectWindowKind() === 'floating';

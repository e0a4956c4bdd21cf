// Types of the render worker's additions (renderWorkerAdditions.js).
import type * as alphaTab from '@coderline/alphatab';

export const RENDER_FENCE_COMMAND: 'velmor.renderFence';
export const RENDER_FROM_SOURCE_COMMAND: 'velmor.renderScoreFromSource';
export const SOURCE_FAILED_COMMAND: 'velmor.scoreSourceFailed';
export const PREPARE_COMMAND: 'velmor.prepareScore';

/** What a score was read from: a file's bytes and the text encoding of its import, or score JSON. */
export type WorkerScoreSource =
  | { readonly kind: 'bytes'; readonly bytes: ArrayBuffer | Uint8Array; readonly encoding: string }
  | { readonly kind: 'json'; readonly json: string }
  /** A score the worker was handed ahead of its render (PREPARE_COMMAND under `key`). */
  | { readonly kind: 'prepared'; readonly key: string; readonly encoding: string };

export type StaffPitches = Array<Array<[number, number]>>;

export function scoreFromSource(alphaTabModule: typeof alphaTab, source: WorkerScoreSource, settings: alphaTab.Settings): alphaTab.model.Score;
export function importSettingsText(alphaTabModule: typeof alphaTab, settings: alphaTab.Settings): string;
export function importSettingsOf(alphaTabModule: typeof alphaTab, settings: alphaTab.Settings): Map<string, unknown>;
export function staffPitchesOf(score: alphaTab.model.Score): StaffPitches;
export function installRenderWorkerAdditions(alphaTabModule: typeof alphaTab, scope: typeof globalThis): void;

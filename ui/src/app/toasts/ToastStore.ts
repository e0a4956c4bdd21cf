import { makeAutoObservable } from 'mobx';
import { TOAST_DEFAULT_DURATION_MS, TOAST_MAX_VISIBLE, TOAST_REPEAT_SUPPRESS_MS } from './toastLimits';

export type ToastVariant = 'success' | 'warning' | 'error';

export interface ToastItem {
  id: string;
  variant: ToastVariant;
  message: string;
  duration: number;
  createdAt: number;
}

const ID_RANDOM_CHARS = 6;

export function makeToastId(createdAt: number, random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < ID_RANDOM_CHARS; i += 1) suffix += Math.floor(random() * 36).toString(36);
  return `toast-${createdAt}-${suffix}`;
}

/** The short notifications of one window, newest first. Callers pass texts already translated. */
export class ToastStore {
  items: ToastItem[] = [];

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  /** Returns the id of the toast shown, or of the recent twin that made this one redundant; '' for no text. */
  show(variant: ToastVariant, message: string, duration: number = TOAST_DEFAULT_DURATION_MS): string {
    const text = message.trim();
    if (!text) return '';
    const now = Date.now();
    const twin = this.items.find(
      (item) => item.variant === variant && item.message === text && now - item.createdAt < TOAST_REPEAT_SUPPRESS_MS,
    );
    if (twin) return twin.id;
    const item: ToastItem = { id: makeToastId(now), variant, message: text, duration, createdAt: now };
    this.items = [item, ...this.items].slice(0, TOAST_MAX_VISIBLE);
    return item.id;
  }

  success(message: string, duration?: number): string {
    return this.show('success', message, duration ?? TOAST_DEFAULT_DURATION_MS);
  }

  warning(message: string, duration?: number): string {
    return this.show('warning', message, duration ?? TOAST_DEFAULT_DURATION_MS);
  }

  error(message: string, duration?: number): string {
    return this.show('error', message, duration ?? TOAST_DEFAULT_DURATION_MS);
  }

  dismiss(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
  }

  clear(): void {
    this.items = [];
  }
}

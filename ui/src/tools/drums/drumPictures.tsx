// The thirteen drum pictures, filled with the current text colour.
import type { ReactElement } from 'react';

const fill = 'currentColor';

const pictures: Record<string, ReactElement> = {
  snare: (
    <svg width="32" height="30" viewBox="0 0 32 30" aria-hidden="true">
      <ellipse cx="16" cy="8" rx="15" ry="6" fill={fill} />
      <path d="M1 8v13c0 3.3 6.7 6 15 6s15-2.7 15-6V8c0 3.3-6.7 6-15 6S1 11.3 1 8z" fill={fill} opacity="0.7" />
    </svg>
  ),
  hihat: (
    <svg width="26" height="33" viewBox="0 0 26 33" aria-hidden="true">
      <path d="M1 9l12-5 12 5zM1 13l12 5 12-5zM12 18h2v15h-2z" fill={fill} />
    </svg>
  ),
  kick: (
    <svg width="35" height="36" viewBox="0 0 35 36" aria-hidden="true">
      <circle cx="17.5" cy="17.5" r="16" fill={fill} />
      <circle cx="17.5" cy="17.5" r="9" fill="#2e3135" />
    </svg>
  ),
  highFloorTom: (
    <svg width="29" height="30" viewBox="0 0 29 30" aria-hidden="true">
      <path d="M1 6c0-3 6-5 13.5-5S28 3 28 6v18c0 3-6 5-13.5 5S1 27 1 24z" fill={fill} />
    </svg>
  ),
  highTom: (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M1 3c0-1.5 2.7-2.5 6-2.5S13 1.5 13 3v8c0 1.5-2.7 2.5-6 2.5S1 12.5 1 11z" fill={fill} />
    </svg>
  ),
  midTom: (
    <svg width="22" height="18" viewBox="0 0 22 18" aria-hidden="true">
      <path d="M1 4c0-2 4.5-3.5 10-3.5S21 2 21 4v10c0 2-4.5 3.5-10 3.5S1 16 1 14z" fill={fill} />
    </svg>
  ),
  lowTom: (
    <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M1 5c0-2.5 5-4 11-4s11 1.5 11 4v14c0 2.5-5 4-11 4S1 21.5 1 19z" fill={fill} />
    </svg>
  ),
  lowFloorTom: (
    <svg width="29" height="37" viewBox="0 0 29 37" aria-hidden="true">
      <path d="M1 6c0-3 6-5 13.5-5S28 3 28 6v22c0 3-6 5-13.5 5S1 31 1 28zM3 33h2v4H3zM24 33h2v4h-2z" fill={fill} />
    </svg>
  ),
  ride: (
    <svg width="40" height="16" viewBox="0 0 40 16" aria-hidden="true">
      <path d="M0 10L20 2l20 8zM19 10h2v6h-2z" fill={fill} />
    </svg>
  ),
  splash: (
    <svg width="20" height="4" viewBox="0 0 20 4" aria-hidden="true">
      <path d="M0 4L10 0l10 4z" fill={fill} />
    </svg>
  ),
  china: (
    <svg width="32" height="9" viewBox="0 0 32 9" aria-hidden="true">
      <path d="M0 2l16 4 16-4-3 7H3z" fill={fill} />
    </svg>
  ),
  crash: (
    <svg width="40" height="15" viewBox="0 0 40 15" aria-hidden="true">
      <path d="M0 9L20 1l20 8zM19 9h2v6h-2z" fill={fill} />
    </svg>
  ),
  cowbell: (
    <svg width="22" height="27" viewBox="0 0 22 27" aria-hidden="true">
      <path d="M6 0h10l6 25H0zM9 25h4v2H9z" fill={fill} />
    </svg>
  ),
};

const pictureByPad: Record<string, string> = {
  'snare-hit': 'snare',
  'snare-side': 'snare',
  'snare-rim': 'snare',
  'hihat-closed': 'hihat',
  'hihat-half': 'hihat',
  'hihat-open': 'hihat',
  'hihat-pedal': 'hihat',
  'kick-1': 'kick',
  'kick-2': 'kick',
  'high-floor-tom': 'highFloorTom',
  'high-tom': 'highTom',
  'mid-tom': 'midTom',
  'low-tom': 'lowTom',
  'low-floor-tom': 'lowFloorTom',
  'ride-edge': 'ride',
  'ride-middle': 'ride',
  'ride-bell': 'ride',
  splash: 'splash',
  china: 'china',
  'crash-high': 'crash',
  'crash-medium': 'crash',
  'cowbell-low': 'cowbell',
  'cowbell-mid': 'cowbell',
  'cowbell-high': 'cowbell',
};

export function drumPadPicture(padId: string): ReactElement | null {
  return pictures[pictureByPad[padId]] ?? null;
}

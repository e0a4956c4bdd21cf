import { makeIcon } from './makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };

export const InstrumentIcon = makeIcon(
  'InstrumentIcon',
  { width: 24 },
  <>
    <path d="M9 21a5 5 0 0 1-3.5-8.5c1-1 2.25-1 3-2s.75-2.25 2-3a3.5 3.5 0 0 1 4.75 4.75c-.75 1.25-2 1.25-3 2s-1 2-2 3A5 5 0 0 1 9 21z" {...stroke} />
    <path d="M13.5 10.5L21 3" {...stroke} />
    <circle cx="9.5" cy="14.5" r="1.5" fill="currentColor" />
  </>,
);

export const DrumsIcon = makeIcon(
  'DrumsIcon',
  { width: 24, height: 22 },
  <>
    <ellipse cx="12" cy="9" rx="8" ry="3" {...stroke} />
    <path d="M4 9v7c0 1.7 3.6 3 8 3s8-1.3 8-3V9" {...stroke} />
    <path d="M7 2l4 6M17 2l-4 6" {...stroke} />
  </>,
);

export const BassIcon = makeIcon(
  'BassIcon',
  { width: 24 },
  <>
    <path d="M8 22a4.5 4.5 0 0 1-3-7.75c.9-.9 2-1 2.75-1.75s.75-2 1.75-2.75a3 3 0 0 1 4 4c-.75 1-1.75 1-2.5 1.75S10 17.5 10 18.5A4.5 4.5 0 0 1 8 22z" {...stroke} />
    <path d="M12.5 11.5L22 2" {...stroke} />
    <path d="M19 3l2 2M17.5 4.5l2 2" {...stroke} />
  </>,
);

export const PianoIcon = makeIcon(
  'PianoIcon',
  { width: 24 },
  <>
    <rect x="2.75" y="4.75" width="18.5" height="14.5" rx="1.5" {...stroke} />
    <path d="M7.5 19V13M12 19V13M16.5 19V13" {...stroke} />
    <path d="M6 5v8h3V5M10.5 5v8h3V5M15 5v8h3V5" fill="currentColor" />
  </>,
);

export const AcousticGuitarIcon = makeIcon(
  'AcousticGuitarIcon',
  { width: 24 },
  <>
    <path d="M8.5 21.5a5.5 5.5 0 0 1-4-9.25c1-1 2.25-1.1 3-1.9s1-2.1 2-2.85a3.75 3.75 0 0 1 5 5c-.75 1-2 1.25-2.85 2s-.9 2-1.9 3a5.5 5.5 0 0 1-1.25 4z" {...stroke} />
    <circle cx="9.5" cy="14.5" r="2" {...stroke} />
    <path d="M14 10L21.5 2.5" {...stroke} />
  </>,
);

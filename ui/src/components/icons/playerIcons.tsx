import { makeActiveIcon, makeClassedIcon } from './makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };

export const PlayIcon = makeActiveIcon('PlayIcon', { width: 16 }, <path d="M4.5 2.5v11l9-5.5z" fill="currentColor" />);

export const PauseIcon = makeActiveIcon(
  'PauseIcon',
  { width: 16 },
  <>
    <rect x="3.5" y="2.5" width="3" height="11" rx="0.75" fill="currentColor" />
    <rect x="9.5" y="2.5" width="3" height="11" rx="0.75" fill="currentColor" />
  </>,
);

export const StopIcon = makeActiveIcon('StopIcon', { width: 16 }, <rect x="3" y="3" width="10" height="10" rx="1.5" fill="currentColor" />);

export const PreviousBarIcon = makeActiveIcon(
  'PreviousBarIcon',
  { width: 16 },
  <>
    <rect x="3" y="3" width="2" height="10" rx="0.5" fill="currentColor" />
    <path d="M13 3v10L6 8z" fill="currentColor" />
  </>,
);

export const LoopIcon = makeActiveIcon(
  'LoopIcon',
  { width: 16 },
  <>
    <path d="M2.75 8V6.75A2.75 2.75 0 0 1 5.5 4h7.25M10.75 2l2 2-2 2" {...stroke} />
    <path d="M13.25 8v1.25A2.75 2.75 0 0 1 10.5 12H3.25M5.25 14l-2-2 2-2" {...stroke} />
  </>,
);

export const TunerIcon = makeActiveIcon(
  'TunerIcon',
  { width: 16 },
  <>
    <path d="M5.5 1.75v5a2.5 2.5 0 0 0 5 0v-5" {...stroke} />
    <path d="M8 9.25v5" {...stroke} />
  </>,
);

export const MetronomeIcon = makeActiveIcon(
  'MetronomeIcon',
  { width: 16 },
  <>
    <path d="M6.25 2h3.5l2.5 12h-8.5z" {...stroke} />
    <path d="M8 10.5l4.5-6.5" {...stroke} />
  </>,
);

export const CountInIcon = makeActiveIcon(
  'CountInIcon',
  { width: 18 },
  <>
    <rect x="1.75" y="1.75" width="14.5" height="14.5" rx="2.5" {...stroke} />
    <rect x="6" y="6" width="6" height="6" rx="1" fill="currentColor" />
  </>,
);

export const MixerIcon = makeActiveIcon(
  'MixerIcon',
  { width: 16 },
  <>
    <path d="M3.5 2v12M8 2v12M12.5 2v12" {...stroke} />
    <rect x="2" y="9" width="3" height="2.5" rx="0.75" fill="currentColor" />
    <rect x="6.5" y="4" width="3" height="2.5" rx="0.75" fill="currentColor" />
    <rect x="11" y="7" width="3" height="2.5" rx="0.75" fill="currentColor" />
  </>,
);

export const LibraryIcon = makeActiveIcon(
  'LibraryIcon',
  { width: 16 },
  <>
    <rect x="2" y="2.5" width="3" height="11" rx="0.75" {...stroke} />
    <rect x="6.5" y="2.5" width="3" height="11" rx="0.75" {...stroke} />
    <path d="M11 3.25l2.75-0.75 1.5 10.75-2.75 0.75z" {...stroke} />
  </>,
);

export const InstrumentInputIcon = makeClassedIcon(
  'InstrumentInputIcon',
  { width: 16 },
  <>
    <path d="M2 14l4.5-4.5" {...stroke} />
    <rect x="5.75" y="4.25" width="6" height="6" rx="1.5" transform="rotate(-45 8.75 7.25)" {...stroke} />
    <path d="M11.5 4.5l2.5-2.5" {...stroke} />
  </>,
);

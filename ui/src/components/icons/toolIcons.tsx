import { makeIcon } from './makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };

export const FretboardToolIcon = makeIcon(
  'FretboardToolIcon',
  { width: 16 },
  <>
    <rect x="1.75" y="3.75" width="12.5" height="8.5" rx="1" {...stroke} />
    <path d="M6 4v8M10 4v8M2 6.75h12M2 9.25h12" stroke="currentColor" strokeWidth="1" />
  </>,
);

export const PianoRollToolIcon = makeIcon(
  'PianoRollToolIcon',
  { width: 16, height: 12 },
  <>
    <rect x="1" y="1.5" width="5" height="2" rx="0.5" fill="currentColor" />
    <rect x="5" y="5" width="7" height="2" rx="0.5" fill="currentColor" />
    <rect x="9" y="8.5" width="6" height="2" rx="0.5" fill="currentColor" />
  </>,
);

export const DrumPanelToolIcon = makeIcon(
  'DrumPanelToolIcon',
  { width: 14, decorative: false },
  <>
    <ellipse cx="7" cy="5.5" rx="5.25" ry="2" {...stroke} />
    <path d="M1.75 5.5v4c0 1.1 2.35 2 5.25 2s5.25-.9 5.25-2v-4" {...stroke} />
  </>,
);

export const EditToolIcon = makeIcon(
  'EditToolIcon',
  { width: 16 },
  <path d="M10.5 2.5l3 3L6 13l-3.75.75L3 10z" {...stroke} />,
);

export const BarsToolIcon = makeIcon(
  'BarsToolIcon',
  { width: 16 },
  <>
    <rect x="1.75" y="3.75" width="12.5" height="8.5" rx="1" {...stroke} />
    <path d="M6 4v8M10 4v8" {...stroke} />
  </>,
);

export const CollapsedMenuIcon = makeIcon(
  'CollapsedMenuIcon',
  { width: 20 },
  <>
    <circle cx="4.5" cy="10" r="1.5" fill="currentColor" />
    <circle cx="10" cy="10" r="1.5" fill="currentColor" />
    <circle cx="15.5" cy="10" r="1.5" fill="currentColor" />
  </>,
);

export const SidebarToggleIcon = makeIcon(
  'SidebarToggleIcon',
  { width: 16 },
  <>
    <rect x="1.75" y="2.75" width="12.5" height="10.5" rx="1.5" {...stroke} />
    <path d="M6 3v10" {...stroke} />
  </>,
);

export const FxIcon = makeIcon(
  'FxIcon',
  { width: 13, height: 9 },
  <path d="M5 1H1.5v7M1.5 4.5h3M7.5 1l4.5 7M12 1L7.5 8" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />,
);

export const AddIcon = makeIcon('AddIcon', { width: 15 }, <path d="M7.5 2v11M2 7.5h11" {...stroke} />);

export const ReverseOrientationIcon = makeIcon(
  'ReverseOrientationIcon',
  { width: 16 },
  <path d="M2 5h11M10.5 2.5L13 5l-2.5 2.5M14 11H3M5.5 8.5L3 11l2.5 2.5" {...stroke} />,
);

export const CollapseIcon = makeIcon('CollapseIcon', { width: 13 }, <path d="M2.5 6.5h8" {...stroke} />);

export const ExpandIcon = makeIcon(
  'ExpandIcon',
  { width: 16 },
  <path d="M9.5 2.5h4v4M13.5 2.5L9 7M6.5 13.5h-4v-4M2.5 13.5L7 9" {...stroke} />,
);

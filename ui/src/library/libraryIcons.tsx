// The library's small stroke icons, drawn in the current text colour.
import { makeIcon } from '../components/icons/makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.2, strokeLinecap: 'round', strokeLinejoin: 'round', fill: 'none' } as const;

export const FolderIcon = makeIcon('FolderIcon', { width: 12 }, <path d="M1.5 3.5h3l1 1.2h5v5.3a.8.8 0 0 1-.8.8H2.3a.8.8 0 0 1-.8-.8z" {...stroke} />);
export const GlobeIcon = makeIcon(
  'GlobeIcon',
  { width: 12 },
  <>
    <circle cx="6" cy="6" r="4.5" {...stroke} />
    <path d="M1.5 6h9M6 1.5c1.6 1.4 1.6 7.6 0 9M6 1.5c-1.6 1.4-1.6 7.6 0 9" {...stroke} />
  </>,
);
export const BookmarkIcon = makeIcon('BookmarkIcon', { width: 12 }, <path d="M3 1.5h6v9L6 8.5l-3 2z" {...stroke} />);
export const BookmarkFilledIcon = makeIcon('BookmarkFilledIcon', { width: 12 }, <path d="M3 1.5h6v9L6 8.5l-3 2z" {...stroke} fill="currentColor" />);
export const SmallSearchIcon = makeIcon(
  'SmallSearchIcon',
  { width: 8 },
  <>
    <circle cx="3.4" cy="3.4" r="2.4" {...stroke} strokeWidth={1} />
    <path d="M5.2 5.2 7.3 7.3" {...stroke} strokeWidth={1} />
  </>,
);
export const TrendIcon = makeIcon('TrendIcon', { width: 8 }, <path d="M.8 6.5 3 4.2l1.5 1.4L7.2 2M5.4 2h1.8v1.8" {...stroke} strokeWidth={1} />);
export const SmallDownloadIcon = makeIcon('SmallDownloadIcon', { width: 8 }, <path d="M4 .8v5M2 4l2 2 2-2M1 7.3h6" {...stroke} strokeWidth={1} />);
export const SearchIcon = makeIcon(
  'SearchIcon',
  { width: 16 },
  <>
    <circle cx="7" cy="7" r="4.5" {...stroke} />
    <path d="m10.4 10.4 3.6 3.6" {...stroke} />
  </>,
);
export const DownloadTrayIcon = makeIcon('DownloadTrayIcon', { width: 12 }, <path d="M6 1.5v6M3.6 5.2 6 7.6l2.4-2.4M1.5 8.5v2h9v-2" {...stroke} />);
export const DownloadedIcon = makeIcon(
  'DownloadedIcon',
  { width: 12 },
  <>
    <circle cx="6" cy="6" r="4.5" {...stroke} />
    <path d="M6 3.5v4.5M4.2 6.4 6 8.2l1.8-1.8" {...stroke} />
  </>,
);
export const BinIcon = makeIcon('BinIcon', { width: 12 }, <path d="M2 3h8M4.5 3V1.8h3V3M3 3l.5 7.5h5L9 3M5 5v3.5M7 5v3.5" {...stroke} />);
export const CrossIcon = makeIcon('CrossIcon', { width: 8 }, <path d="M1.5 1.5l5 5M6.5 1.5l-5 5" {...stroke} />);

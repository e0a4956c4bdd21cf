import { makeIcon } from '../../components/icons/makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.6, strokeLinecap: 'round' as const };

export const PowerIcon = makeIcon(
  'PowerIcon',
  { width: 14 },
  <>
    <path d="M7 1.75v5" {...stroke} />
    <path d="M3.8 3.9a4.6 4.6 0 1 0 6.4 0" {...stroke} />
  </>,
);

export const RemoveIcon = makeIcon('RemoveIcon', { width: 12 }, <path d="M3 3l6 6M9 3l-6 6" {...stroke} />);

export const SpeakerIcon = makeIcon(
  'SpeakerIcon',
  { width: 16 },
  <>
    <path d="M2.5 6h2.5l3.5-3v10l-3.5-3H2.5z" stroke="currentColor" strokeWidth={1.3} strokeLinejoin="round" />
    <path d="M11 5.5a3.5 3.5 0 0 1 0 5" {...stroke} />
  </>,
);

import { makeIcon } from './makeIcon';

export const ChevronDownIcon = makeIcon(
  'ChevronDownIcon',
  { width: 8 },
  <path d="M1.5 3l2.5 2.5L6.5 3" stroke="currentColor" strokeWidth="1.25" strokeLinecap="round" strokeLinejoin="round" />,
);

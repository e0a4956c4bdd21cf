import { makeIcon } from './makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };

// Bend kinds: a line from the note that rises, falls back or starts raised.
export const BendIcon = makeIcon('BendIcon', { width: 16 }, <path d="M2 13h4c3 0 5-3 6-9M10 5.5L12 3.5l1.5 2.5" {...stroke} />);

export const ReleaseIcon = makeIcon('ReleaseIcon', { width: 16 }, <path d="M2 4h4c3 0 5 3 6 9M10.5 11l1.5 2 2-1.75" {...stroke} />);

export const BendReleaseIcon = makeIcon('BendReleaseIcon', { width: 16 }, <path d="M1.5 13C4 13 5 3.5 8 3.5S12 13 14.5 13" {...stroke} />);

export const PrebendIcon = makeIcon('PrebendIcon', { width: 16 }, <path d="M4 13V3.5h8M10 1.5l2 2-2 2" {...stroke} />);

// Tremolo-bar shapes; the dialog draws the return and inverted dip by flipping these.
export const DiveIcon = makeIcon('DiveIcon', { width: 16 }, <path d="M1.5 4h3c3 0 5 4 10 8" {...stroke} />);

export const DipIcon = makeIcon('DipIcon', { width: 16 }, <path d="M1.5 4h3l3 7 3-7h4" {...stroke} />);

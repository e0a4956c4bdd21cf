// The edit-tools palette's icons: 24 x 24 drawings in the current text colour, so the palette's
// state colours apply to them.
import type { ReactNode } from 'react';
import { makeIcon } from './makeIcon';

const stroke = { stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const, fill: 'none' };
const fill = { fill: 'currentColor' };

const box = (name: string, drawing: ReactNode) => makeIcon(name, { width: 24 }, drawing);

function letters(name: string, text: string, opts: { size?: number; italic?: boolean; serif?: boolean; y?: number } = {}) {
  return box(
    name,
    <text
      x="12"
      y={opts.y ?? 16}
      textAnchor="middle"
      fontSize={opts.size ?? 10}
      fontWeight={600}
      fontStyle={opts.italic ? 'italic' : undefined}
      fontFamily={opts.serif ? "'Times New Roman', Georgia, serif" : "system-ui, -apple-system, 'Segoe UI', sans-serif"}
      {...fill}
    >
      {text}
    </text>,
  );
}

// Note heads with a stem and 0..4 flags.
function noteIcon(name: string, flags: number, hollow: boolean, stem = true) {
  const head = <ellipse cx="9" cy="17" rx="3.2" ry="2.3" transform="rotate(-20 9 17)" {...(hollow ? stroke : fill)} />;
  const flagLines = Array.from({ length: flags }, (_, i) => <path key={i} d={`M12 ${4 + i * 3}c2 1 4 2.5 3.5 5`} {...stroke} />);
  return box(
    name,
    <>
      {head}
      {stem && <path d="M12 16.5V4" {...stroke} />}
      {flagLines}
    </>,
  );
}

export const WholeNoteIcon = box('WholeNoteIcon', <ellipse cx="12" cy="12" rx="4.5" ry="3" {...stroke} strokeWidth={2} />);
export const HalfNoteIcon = noteIcon('HalfNoteIcon', 0, true);
export const QuarterNoteIcon = noteIcon('QuarterNoteIcon', 0, false);
export const EighthNoteIcon = noteIcon('EighthNoteIcon', 1, false);
export const SixteenthNoteIcon = noteIcon('SixteenthNoteIcon', 2, false);
export const ThirtySecondNoteIcon = noteIcon('ThirtySecondNoteIcon', 3, false);
export const SixtyFourthNoteIcon = noteIcon('SixtyFourthNoteIcon', 4, false);

const dynamic = (name: string, text: string) => letters(name, text, { italic: true, serif: true, size: text.length > 2 ? 10 : 12 });
export const PppIcon = dynamic('PppIcon', 'ppp');
export const PpIcon = dynamic('PpIcon', 'pp');
export const PIcon = dynamic('PIcon', 'p');
export const MpIcon = dynamic('MpIcon', 'mp');
export const MfIcon = dynamic('MfIcon', 'mf');
export const FIcon = dynamic('FIcon', 'f');
export const FfIcon = dynamic('FfIcon', 'ff');
export const FffIcon = dynamic('FffIcon', 'fff');

export const RestIcon = box('RestIcon', <path d="M10 4l4 5-3 3.5 3.5 4.5c-2-1-4-.5-3.5 2.5" {...stroke} />);
export const TieIcon = box('TieIcon', <path d="M5 10c3 5 11 5 14 0" {...stroke} />);
export const DottedNoteIcon = box('DottedNoteIcon', <circle cx="12" cy="17" r="2" {...fill} />);
export const DeadNoteIcon = box('DeadNoteIcon', <><circle cx="12" cy="12" r="6" {...stroke} /><path d="M9 9l6 6M15 9l-6 6" {...stroke} /></>);
export const GraceNoteIcon = box(
  'GraceNoteIcon',
  <>
    <ellipse cx="10" cy="16" rx="2.4" ry="1.7" transform="rotate(-20 10 16)" {...fill} />
    <path d="M12.2 15.5V6c1.5 1 3 2 2.5 4M9.5 12l5.5-4" {...stroke} />
  </>,
);
export const GhostNoteIcon = box('GhostNoteIcon', <path d="M9 6c-3 3-3 9 0 12M15 6c3 3 3 9 0 12" {...stroke} />);
export const AccentIcon = box('AccentIcon', <path d="M6 16l6-9 6 9" {...stroke} strokeWidth={2.5} />);
export const LetRingIcon = letters('LetRingIcon', 'R', { size: 12 });
export const NaturalHarmonicIcon = letters('NaturalHarmonicIcon', 'N.H.', { size: 8 });
export const ArtificialHarmonicIcon = letters('ArtificialHarmonicIcon', 'A.H.', { size: 8 });
export const TremoloBarIcon = box('TremoloBarIcon', <path d="M4 9h4l4 7 4-7h4M10 4l4 4M14 4l-4 4" {...stroke} />);
export const HammerPullOffIcon = box(
  'HammerPullOffIcon',
  <>
    <path d="M5 10c3-4 11-4 14 0" {...stroke} />
    <text x="12" y="19" textAnchor="middle" fontSize={7} fontWeight={600} fontFamily="system-ui, sans-serif" {...fill}>H.O.</text>
  </>,
);
export const BendToolIcon = box('BendToolIcon', <path d="M4 18h6c4 0 6-4 7-11M14.5 8.5L17 6l2 3" {...stroke} />);
const slideFigure = (name: string, prefix: ReactNode, arc: boolean) =>
  box(
    name,
    <>
      {arc && <path d="M5 9c3-4 11-4 14 0" {...stroke} />}
      {prefix}
      <text x="14" y="18" textAnchor="middle" fontSize={8} fontWeight={600} fontFamily="system-ui, sans-serif" {...fill}>{arc || !prefix ? '1/3' : '3'}</text>
    </>,
  );
export const SlideLegatoIcon = slideFigure('SlideLegatoIcon', null, true);
export const SlideShiftIcon = slideFigure('SlideShiftIcon', null, false);
export const SlideUpIcon = slideFigure('SlideUpIcon', <path d="M5 18l4-6" {...stroke} />, false);
export const SlideDownIcon = slideFigure('SlideDownIcon', <path d="M5 12l4 6" {...stroke} />, false);
export const LightVibratoIcon = box('LightVibratoIcon', <path d="M4 12c1.3-2 2.7-2 4 0s2.7 2 4 0 2.7-2 4 0 2.7 2 4 0" {...stroke} />);
export const DeepVibratoIcon = box('DeepVibratoIcon', <path d="M3 12c1.5-4 3-4 4.5 0s3 4 4.5 0 3-4 4.5 0 3 4 4.5 0" {...stroke} strokeWidth={2} />);
export const TrillIcon = letters('TrillIcon', 'tr', { size: 12, italic: true, serif: true });
export const PalmMuteIcon = letters('PalmMuteIcon', 'P.M.', { size: 8 });
export const StaccatoIcon = box(
  'StaccatoIcon',
  <>
    <ellipse cx="10" cy="13" rx="3" ry="2.2" transform="rotate(-20 10 13)" {...fill} />
    <path d="M13 12.5V3" {...stroke} />
    <circle cx="10" cy="19.5" r="1.5" {...fill} />
  </>,
);
export const TapIcon = letters('TapIcon', 'T', { size: 12 });
export const SlapIcon = letters('SlapIcon', 'S', { size: 12 });
export const PopIcon = letters('PopIcon', 'P', { size: 12 });
export const FadeInIcon = box('FadeInIcon', <path d="M19 7L5 12l14 5" {...stroke} />);
export const FadeOutIcon = box('FadeOutIcon', <path d="M5 7l14 5-14 5" {...stroke} />);
// Drawn at its own size whatever size the palette asks for.
export const TempoIcon = makeIcon(
  'TempoIcon',
  { width: 17, height: 16 },
  <>
    <ellipse cx="4" cy="12.5" rx="2.6" ry="1.9" transform="rotate(-20 4 12.5)" {...fill} />
    <path d="M6.4 12V3" {...stroke} />
    <path d="M10 8h5M10 11h5" {...stroke} />
  </>,
);
export const BarSizeIcon = makeIcon(
  'BarSizeIcon',
  { width: 16, height: 17 },
  <>
    <text x="8" y="8" textAnchor="middle" fontSize={8} fontWeight={700} fontFamily="system-ui, sans-serif" {...fill}>4</text>
    <text x="8" y="16" textAnchor="middle" fontSize={8} fontWeight={700} fontFamily="system-ui, sans-serif" {...fill}>4</text>
  </>,
);
export const RepeatOpenIcon = box(
  'RepeatOpenIcon',
  <>
    <path d="M7 5v14" {...stroke} strokeWidth={2.5} />
    <path d="M10.5 5v14" {...stroke} />
    <circle cx="14.5" cy="10" r="1.3" {...fill} />
    <circle cx="14.5" cy="14" r="1.3" {...fill} />
  </>,
);
export const RepeatCloseIcon = box(
  'RepeatCloseIcon',
  <>
    <circle cx="9.5" cy="10" r="1.3" {...fill} />
    <circle cx="9.5" cy="14" r="1.3" {...fill} />
    <path d="M13.5 5v14" {...stroke} />
    <path d="M17 5v14" {...stroke} strokeWidth={2.5} />
  </>,
);
export const AltEndingIcon = box(
  'AltEndingIcon',
  <>
    <path d="M5 18V7h14" {...stroke} />
    <text x="11" y="16" textAnchor="middle" fontSize={8} fontWeight={600} fontFamily="system-ui, sans-serif" {...fill}>x.</text>
  </>,
);
export const ChordsIcon = box(
  'ChordsIcon',
  <>
    <path d="M3 9h3M3 12h3M3 15h3" {...stroke} />
    <text x="14" y="16" textAnchor="middle" fontSize={10} fontWeight={600} fontFamily="system-ui, sans-serif" {...fill}>Ch</text>
  </>,
);
export const TextToolIcon = letters('TextToolIcon', 'txt', { size: 9 });
export const LeftHandIcon = box(
  'LeftHandIcon',
  <path d="M9 20v-5l-2.5-3c-.8-1 .5-2.2 1.4-1.4L9 11.7V4.5a1.2 1.2 0 012.4 0V10l4.3.8c1.3.3 2.3 1.5 2.3 2.9V20" {...stroke} />,
);
export const RightHandIcon = box(
  'RightHandIcon',
  <path d="M15 20v-5l2.5-3c.8-1-.5-2.2-1.4-1.4L15 11.7V4.5a1.2 1.2 0 00-2.4 0V10l-4.3.8C7 11.1 6 12.3 6 13.7V20" {...stroke} />,
);

// The finger icons are the finger's character, centred.
const finger = (name: string, text: string) =>
  box(
    name,
    <text x="12" y="16.5" textAnchor="middle" fontSize={13} fontWeight={600} fontFamily="system-ui, -apple-system, 'Segoe UI', sans-serif" {...fill}>
      {text}
    </text>,
  );
export const LeftFinger0Icon = finger('LeftFinger0Icon', '0');
export const LeftFinger1Icon = finger('LeftFinger1Icon', '1');
export const LeftFinger2Icon = finger('LeftFinger2Icon', '2');
export const LeftFinger3Icon = finger('LeftFinger3Icon', '3');
export const LeftFinger4Icon = finger('LeftFinger4Icon', '4');
export const RightFingerPIcon = finger('RightFingerPIcon', 'p');
export const RightFingerIIcon = finger('RightFingerIIcon', 'i');
export const RightFingerMIcon = finger('RightFingerMIcon', 'm');
export const RightFingerAIcon = finger('RightFingerAIcon', 'a');
export const RightFingerCIcon = finger('RightFingerCIcon', 'c');

export const ArpeggioUpIcon = box('ArpeggioUpIcon', <path d="M12 20V4M8 8l4-4 4 4" {...stroke} />);
export const ArpeggioDownIcon = box('ArpeggioDownIcon', <path d="M12 4v16M8 16l4 4 4-4" {...stroke} />);
export const DownstrokeIcon = box('DownstrokeIcon', <path d="M6 18V7h12v11" {...stroke} strokeWidth={2} />);
export const UpstrokeIcon = box('UpstrokeIcon', <path d="M7 6l5 12 5-12" {...stroke} />);

// The dropdown glyphs: tremolo marks of one, two and three slanted strokes, and tuplet brackets.
function tremoloGlyph(name: string, marks: 1 | 2 | 3) {
  const height = [8, 13, 18][marks - 1];
  const top = [8, 5.5, 3][marks - 1];
  return box(
    name,
    <g transform={`translate(7 ${top})`}>
      {Array.from({ length: marks }, (_, i) => (
        <path key={i} d={`M0 ${6 + i * 5}L10 ${i * 5}`} {...stroke} strokeWidth={2} />
      ))}
      <rect width="10" height={height} fill="none" />
    </g>,
  );
}
export const TremoloMarks1Icon = tremoloGlyph('TremoloMarks1Icon', 1);
export const TremoloMarks2Icon = tremoloGlyph('TremoloMarks2Icon', 2);
export const TremoloMarks3Icon = tremoloGlyph('TremoloMarks3Icon', 3);
export const TremoloPickingIcon = TremoloMarks3Icon;

function tupletGlyph(name: string, n: number) {
  const width = n === 6 || n === 9 ? 17 : 16;
  return box(
    name,
    <g transform={`translate(${(24 - width) / 2} 9)`}>
      <path d={`M0.5 6V1h${width / 2 - 3}M${width / 2 + 2.5} 1h${width / 2 - 3}v5`} {...stroke} strokeWidth={1} />
      <text x={width / 2} y="5.5" textAnchor="middle" fontSize={7} fontWeight={700} fontFamily="system-ui, sans-serif" {...fill}>
        {n}
      </text>
    </g>,
  );
}
export const TupletTripletIcon = tupletGlyph('TupletTripletIcon', 3);
export const TupletQuintupletIcon = tupletGlyph('TupletQuintupletIcon', 5);
export const TupletSextupletIcon = tupletGlyph('TupletSextupletIcon', 6);
export const TupletSeptupletIcon = tupletGlyph('TupletSeptupletIcon', 7);
export const TupletNonupletIcon = tupletGlyph('TupletNonupletIcon', 9);

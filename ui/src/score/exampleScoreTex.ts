// A short two-track score that touches what a file round trip can lose: a bend, a triplet, a tie,
// a repeat with a count, a percussion track with three drum sounds and an empty last bar.
export const EXAMPLE_SCORE_TEX = String.raw`\title "Velmor Example"
\artist "Velmor"
\tempo 100
\track "Guitar"
\staff {tabs}
\ro 0.6.4 3.5{b (0 4)}.4 2.4.8{tu 3} 2.4.8{tu 3} 2.4.8{tu 3} 0.6.4 | \rc 2 5.3.2 5.3.2 |
5.3.2 -.3.2 | r.1
\track "Drums"
\instrument percussion
\articulation defaults
\staff {score}
\ro "Kick (hit)".4 "Snare (hit)".4 "Hi-Hat (closed)".4 "Snare (hit)".4 | \rc 2 "Kick (hit)".4 "Snare (hit)".4 "Hi-Hat (closed)".4 "Snare (hit)".4 |
"Kick (hit)".1 | r.1
`;

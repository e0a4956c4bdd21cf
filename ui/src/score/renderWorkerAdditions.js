// What Velmor adds to its copy of alphaTab's render worker. vite.config.ts appends this file to the
// worker's module and calls installRenderWorkerAdditions with the worker's alphaTab module and scope.
//
// - Render fences: the page posts one before every new score and drops every answer that arrives
//   before its echo (renderReplyFence.ts); the echo comes in the order of the commands.
// - Scores read from their source: a score the page has just read from a file, or from a tab's
//   score JSON, and handed to the view unchanged, is read here again from the same bytes or text.
//   Writing the whole score out for the worker and reading it back costs several times what the
//   import itself does, and on a large score it is most of the wait for the first drawn systems.
//   The page sends the staves' pitch offsets beside it, the only values its load sets after the
//   import. The score then goes through alphaTab's own render command, as a written-out one would.
//   (Chord ids that the Guitar Pro 3 to 5 importer makes up anew differ from the page's copy; only
//   the score itself refers to them.)
// - Scores read ahead: the page hands over a file's bytes (or a tab's score JSON) just before it
//   reads them itself, so that both reads run side by side; the render command then names the
//   prepared score. It is used when it was read with the text encoding and the import settings the
//   render's own read would use, and read again from the same source otherwise. One is kept at a
//   time.

export const RENDER_FENCE_COMMAND = 'velmor.renderFence';
export const RENDER_FROM_SOURCE_COMMAND = 'velmor.renderScoreFromSource';
export const SOURCE_FAILED_COMMAND = 'velmor.scoreSourceFailed';
export const PREPARE_COMMAND = 'velmor.prepareScore';

/**
 * The score the page holds, read again from what it was read from: a file's bytes with the text
 * encoding its import ended with, or score JSON (finished as the page's own JSON reads are).
 */
export function scoreFromSource(alphaTab, source, settings) {
  if (source.kind === 'json') {
    const score = alphaTab.model.JsonConverter.jsonToScore(source.json, settings);
    score.rebuildRepeatGroups();
    score.finish(settings);
    return score;
  }
  const given = settings.importer.encoding;
  settings.importer.encoding = source.encoding;
  try {
    return alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(source.bytes), settings);
  } finally {
    settings.importer.encoding = given;
  }
}

/** The part of `settings` an import reads (the importer's and the notation's), as alphaTab's settings record. */
export function importSettingsOf(alphaTab, settings) {
  const all = alphaTab.model.JsonConverter.settingsToJsObject(settings);
  return new Map([
    ['importer', all.get('importer')],
    ['notation', all.get('notation')],
  ]);
}

/** The same part as comparable text. */
export function importSettingsText(alphaTab, settings) {
  const record = importSettingsOf(alphaTab, settings);
  return JSON.stringify([record.get('importer'), record.get('notation')], (_, v) => (v instanceof Map ? Object.fromEntries(v) : v));
}

/** The staves' display and sounding transpositions as the page's score has them, per track. */
export function staffPitchesOf(score) {
  return score.tracks.map((track) => track.staves.map((staff) => [staff.displayTranspositionPitch, staff.transpositionPitch]));
}

// The pitch offsets the page set after its import. alphaTab finishes a score it reads written out,
// which settles such offsets (a percussion staff has none): a score whose offsets change here is
// finished once more, as that read would.
function applyStaffPitches(score, pitches, settings) {
  if (!Array.isArray(pitches) || pitches.length !== score.tracks.length) throw new Error('the score read from its source has other tracks than the page holds');
  let changed = false;
  score.tracks.forEach((track, t) => {
    const staves = pitches[t];
    if (!Array.isArray(staves) || staves.length !== track.staves.length) throw new Error('the score read from its source has other staves than the page holds');
    track.staves.forEach((staff, s) => {
      const [display, sounding] = staves[s];
      if (staff.displayTranspositionPitch === display && staff.transpositionPitch === sounding) return;
      staff.displayTranspositionPitch = display;
      staff.transpositionPitch = sounding;
      changed = true;
    });
  });
  if (changed) score.finish(settings);
}

export function installRenderWorkerAdditions(alphaTab, scope) {
  scope.addEventListener('message', (e) => {
    const data = e.data;
    if (data && data.cmd === RENDER_FENCE_COMMAND) scope.postMessage({ cmd: RENDER_FENCE_COMMAND, id: data.id });
  });

  // The score read ahead of its render: { key, source, settingsText, score (null when that read failed) }.
  let prepared = null;
  const readPrepared = (wanted, settings) => {
    if (!prepared || prepared.key !== wanted.key) throw new Error('the score read ahead is not here any more');
    const { source, score, settingsText } = prepared;
    prepared = null;
    const sameEncoding = source.kind !== 'bytes' || source.encoding === wanted.encoding;
    if (score && sameEncoding && settingsText === importSettingsText(alphaTab, settings)) return score;
    return scoreFromSource(alphaTab, source.kind === 'bytes' ? { ...source, encoding: wanted.encoding } : source, settings);
  };

  // alphaTab's render command reads its score through the converter; a placeholder object stands
  // for a score that is to be read from its source instead, with the worker's own settings.
  const jobs = new WeakMap();
  const converter = alphaTab.model.JsonConverter;
  const jsObjectToScore = converter.jsObjectToScore;
  converter.jsObjectToScore = function (jsObject, settings) {
    const job = jsObject !== null && typeof jsObject === 'object' ? jobs.get(jsObject) : undefined;
    if (!job) return jsObjectToScore.call(this, jsObject, settings);
    try {
      const used = settings ?? new alphaTab.Settings();
      const score = job.source.kind === 'prepared' ? readPrepared(job.source, used) : scoreFromSource(alphaTab, job.source, used);
      applyStaffPitches(score, job.staffPitches, used);
      return score;
    } catch (error) {
      // Nothing is drawn for it (a render without a score clears the view, and the page drops
      // those answers); the page sends the score itself in its place.
      scope.postMessage({ cmd: SOURCE_FAILED_COMMAND, id: job.id, message: String(error && error.message ? error.message : error) });
      return null;
    }
  };
  scope.addEventListener('message', (e) => {
    const data = e.data;
    if (!data) return;
    if (data.cmd === PREPARE_COMMAND) {
      const settings = alphaTab.model.JsonConverter.jsObjectToSettings(data.settings);
      const source = data.source.kind === 'bytes' ? { ...data.source, encoding: settings.importer.encoding } : data.source;
      let score = null;
      try {
        score = scoreFromSource(alphaTab, source, settings);
      } catch {
        // The render reads the source again, and says so if that fails too.
      }
      prepared = { key: data.key, source, settingsText: importSettingsText(alphaTab, settings), score };
      return;
    }
    if (data.cmd !== RENDER_FROM_SOURCE_COMMAND) return;
    const placeholder = {};
    jobs.set(placeholder, data);
    scope.dispatchEvent(
      new MessageEvent('message', {
        data: {
          cmd: 'alphaTab.renderScore',
          score: placeholder,
          trackIndexes: data.trackIndexes,
          fontSizes: data.fontSizes,
          renderHints: data.renderHints,
        },
      }),
    );
  });
}

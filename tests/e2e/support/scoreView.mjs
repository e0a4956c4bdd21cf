// The score view's renders as the scripts that edit a score wait for them: alphaTab's own events on
// the view's instance tell when a render started and when its post-render work was done, so that a
// script acts once the view shows its score as it stands, and checks once what it did is drawn.
import { openLink, secondStart, sleep } from '../support.mjs';

// Resolves once `check` holds, or with false after a generous ceiling (against a hang): the
// assertion after it says what was wrong.
export const until = (check, ms = 30000) =>
  (async () => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (await check()) return true;
    return check();
  })();

// The render watch of the score view in `app`'s main page. `palette`: the view counts as quiet only
// with the edit-tools palette beside it; `ceilingMs`: how long a wait for a render or for rest may
// take before it fails (against a hang).
export function scoreView(app, velmor, { palette = true, ceilingMs = 30000 } = {}) {
  const page = app.main;

  // Follows the view's renders from alphaTab's own events, on the view's instance as soon as it is
  // made (it comes with the first score): how many started, whether one is under way and which
  // score the last one that ended drew (its post-render work done, the edit cursor placed again).
  // Then `window.__e2eViewQuiet()` tells whether the view shows its score as it stands: no render
  // under way, the last one drew the score the view holds at the width it has now (and, with
  // `palette`, the palette beside it).
  const watchRenders = () =>
    page.waitForFunction(
      (palette) => {
        const at = document.querySelector('[data-score-host]')?.at;
        if (!at) return false;
        if (at.e2eRenders) return true;
        const watch = { started: 0, busy: false, drew: null };
        at.renderStarted.on(() => {
          watch.started += 1;
          watch.busy = true;
        });
        at.postRenderFinished.on(() => {
          watch.busy = false;
          watch.drew = at.score;
        });
        at.e2eRenders = watch;
        window.__e2eViewQuiet = () => {
          const view = document.querySelector('[data-score-host]')?.at;
          const w = view?.e2eRenders;
          return !!w && !w.busy && !!view.score && w.drew === view.score && view.container.width === view.renderer.width
            && (!palette || !!document.querySelector('[data-edit-tools-palette]'));
        };
        return true;
      },
      // Every change of the page's elements: the instance is watched before its first render starts.
      { timeout: 120000, polling: 'mutation' },
      palette,
    );

  const startedRenders = () => page.evaluate(() => document.querySelector('[data-score-host]').at.e2eRenders.started);

  // Waits until a render that started after the first `before` has ended and the view is quiet.
  const drawnAfter = (before) =>
    page
      .waitForFunction((n) => document.querySelector('[data-score-host]').at.e2eRenders.started > n && window.__e2eViewQuiet(), { timeout: ceilingMs, polling: 50 }, before)
      .catch(async (e) => {
        throw new Error(`${e.message}: no render after ${before}: ${JSON.stringify(await viewState())}`);
      });

  // Does `act` and waits until the view has drawn what it did.
  async function rendered(act) {
    const before = await startedRenders();
    await act();
    await drawnAfter(before);
  }

  // Until the view has drawn its score as it stands.
  const quiet = () =>
    page.waitForFunction(() => window.__e2eViewQuiet(), { timeout: ceilingMs, polling: 50 }).catch(async (e) => {
      throw new Error(`${e.message}: the view did not come to rest: ${JSON.stringify(await viewState())}`);
    });

  // Opens `path` by a launch link from a second start and waits until its tab is the active one and
  // the view has drawn it.
  async function openByLink(path) {
    const ids = await page.evaluate(() => {
      window.__e2eScoreBefore = document.querySelector('[data-score-host]')?.at?.score ?? null;
      return window.velmorScore?.state().tabs.map((t) => t.id) ?? [];
    });
    const watching = watchRenders();
    await secondStart(velmor, app.profile, [openLink(path)]);
    await watching;
    await page.waitForFunction(
      (ids) => {
        const state = window.velmorScore?.state();
        const at = document.querySelector('[data-score-host]')?.at;
        return !!state?.activeTabId && !ids.includes(state.activeTabId) && window.velmorScore.renderedTabId === state.activeTabId
          && !!at?.score && at.score !== window.__e2eScoreBefore && state.drawnSystems > 0 && window.__e2eViewQuiet();
      },
      { timeout: 180000, polling: 100 },
      ids,
    ).catch(async (e) => {
      throw new Error(`${e.message}: the opened score was not drawn: ${JSON.stringify(await viewState())}`);
    });
  }

  // What the view shows, for a wait that ran out.
  const viewState = () =>
    page.evaluate(() => {
      const at = document.querySelector('[data-score-host]')?.at;
      const watch = at?.e2eRenders;
      const state = window.velmorScore?.state();
      return {
        tabs: state?.tabs.map((t) => t.label),
        active: state?.activeTabId,
        rendered: window.velmorScore?.renderedTabId,
        renders: window.velmorScore?.renders,
        drawnSystems: state?.drawnSystems,
        watch: watch && { started: watch.started, busy: watch.busy, drewShown: !!at.score && watch.drew === at.score, drewBefore: watch.drew === window.__e2eScoreBefore },
        newScore: !!at?.score && at.score !== window.__e2eScoreBefore,
        width: at && [at.container.width, at.renderer.width],
        tracks: at?.tracks.map((t) => t.index),
        palette: !!document.querySelector('[data-edit-tools-palette]'),
        window: [window.innerWidth, window.innerHeight],
      };
    });

  return { watchRenders, startedRenders, drawnAfter, rendered, quiet, openByLink, viewState };
}

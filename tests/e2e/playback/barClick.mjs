// A click on a bar in the notation while the score plays, as a user seeks: the first beat of the bar
// is scrolled into view and clicked, and the page times the bar display from pointerdown on.

/**
 * While playing: clicks the first beat of bar `bar` (1-based) and answers `shownAfterMs`, the ms
 * from pointerdown to the first animation frame whose bar display shows it (null if no attempt
 * did), and `barsSinceShown()`, which waits for the display to move on past the bar and answers
 * the bars it showed on the frames from then on: once the player's reports from after the seek
 * have come, those from before it have too.
 */
export async function clickBarWhilePlaying(page, bar, { attempts = 5, attemptMs = 10000 } = {}) {
  const shownText = `${bar}.`;
  // alphaTab keeps its cursor in view while playing, so a scroll to the bar lasts until its next
  // beat: the click follows the scroll at once, and is tried again if it landed elsewhere.
  for (let attempt = 0; attempt < attempts; attempt++) {
    await page.evaluate((text, target, which) => {
      window.__barShownAfterClick = null;
      window.__barsAfterShown = [];
      window.__barClickAttempt = which;
      document.addEventListener('pointerdown', () => {
        const clickedAt = performance.now();
        const check = () => {
          // A later attempt times its own click.
          if (window.__barClickAttempt !== which) return;
          const shown = document.querySelector('[data-metric="bar"]')?.textContent;
          if (window.__barShownAfterClick === null && shown === text) window.__barShownAfterClick = performance.now() - clickedAt;
          else if (window.__barShownAfterClick !== null) window.__barsAfterShown.push(Number.parseInt(shown, 10));
          // Until the display has gone on past the bar, playing has ended, or a minute as a guard.
          const past = window.__barsAfterShown.some((b) => b > target);
          const playing = document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause';
          if (!past && playing && performance.now() - clickedAt < 60000) requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }, { once: true, capture: true });
    }, shownText, bar, attempt);
    const target = await page.evaluate((index) => {
      const host = document.querySelector('[data-score-host]');
      const bounds = host.at.renderer.boundsLookup.findMasterBarByIndex(index);
      const beat = bounds?.bars?.[0]?.beats?.[0]?.visualBounds ?? bounds?.visualBounds;
      const surface = host.querySelector('.at-surface') ?? host;
      let scroller = host;
      while (scroller && !(scroller.scrollHeight > scroller.clientHeight + 10 && /auto|scroll/.test(getComputedStyle(scroller).overflowY))) scroller = scroller.parentElement;
      const view = (scroller ?? document.scrollingElement).getBoundingClientRect();
      (scroller ?? document.scrollingElement).scrollTop += surface.getBoundingClientRect().top + beat.y - view.top - 150;
      const moved = surface.getBoundingClientRect();
      return { x: moved.left + beat.x + beat.w / 2, y: moved.top + beat.y + beat.h / 2 };
    }, bar - 1);
    await page.mouse.click(target.x, target.y);
    await page.waitForFunction(() => window.__barShownAfterClick !== null, { timeout: attemptMs }).catch(() => {});
    if (await page.evaluate(() => window.__barShownAfterClick !== null)) break;
  }
  return {
    shownAfterMs: await page.evaluate(() => window.__barShownAfterClick),
    barsSinceShown: async () => {
      await page.waitForFunction((target) => window.__barsAfterShown.some((b) => b > target), { timeout: 180000 }, bar)
        .catch(() => {});
      return page.evaluate(() => window.__barsAfterShown);
    },
  };
}

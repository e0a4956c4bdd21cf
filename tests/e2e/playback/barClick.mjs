// A click on a bar in the notation while the score plays, as a user seeks: the first beat of the bar
// is scrolled into view and clicked, and the page times the bar display from pointerdown on.

/**
 * While playing: clicks the first beat of bar `bar` (1-based) and answers `shownAfterMs`, the ms
 * from pointerdown to the first animation frame whose bar display shows it (null if no attempt
 * did), and `barsSinceShown()`, the bars the display showed on the frames after that, for up to
 * 2 s from the click.
 */
export async function clickBarWhilePlaying(page, bar, { attempts = 5 } = {}) {
  const shownText = `${bar}.`;
  // alphaTab keeps its cursor in view while playing, so a scroll to the bar lasts until its next
  // beat: the click follows the scroll at once, and is tried again if it landed elsewhere.
  for (let attempt = 0; attempt < attempts; attempt++) {
    await page.evaluate((text) => {
      window.__barShownAfterClick = null;
      window.__barsAfterShown = [];
      document.addEventListener('pointerdown', () => {
        const clickedAt = performance.now();
        const check = () => {
          const shown = document.querySelector('[data-metric="bar"]')?.textContent;
          if (window.__barShownAfterClick === null && shown === text) window.__barShownAfterClick = performance.now() - clickedAt;
          else if (window.__barShownAfterClick !== null) window.__barsAfterShown.push(Number.parseInt(shown, 10));
          if (performance.now() - clickedAt < 2000) requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }, { once: true, capture: true });
    }, shownText);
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
    await page.waitForFunction(() => window.__barShownAfterClick !== null, { timeout: 3000 }).catch(() => {});
    if (await page.evaluate(() => window.__barShownAfterClick !== null)) break;
  }
  return {
    shownAfterMs: await page.evaluate(() => window.__barShownAfterClick),
    barsSinceShown: () => page.evaluate(() => window.__barsAfterShown),
  };
}

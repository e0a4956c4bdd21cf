// The player bar as the scripts that play a score use it.

// Chooses `label` ("0.75x") in the player bar's speed list. The list may draw again while it opens
// (the position display changes under it), and a click that reached no option closes it all the
// same: as a user does, the choice is read off the box once the list is gone, and made again if it
// did not take.
export async function chooseSpeed(page, label) {
  const box = '[data-metric="speed"] [role="combobox"]';
  for (let attempt = 0; ; attempt++) {
    try {
      await page.click(box);
      const option = await page.waitForSelector(`xpath///*[@role="option"][normalize-space()="${label}"]`, { timeout: 60000 });
      await option.click();
      // The list is gone: until then the closing list takes the next click.
      await page.waitForFunction(() => !document.querySelector('[role="option"]'), { timeout: 180000 });
      // The box shows the speed short (".75x" for the list's "0.75x").
      await page.waitForFunction((selector, want) => Number.parseFloat(document.querySelector(selector)?.textContent.trim()) === want,
        { timeout: 10000, polling: 50 }, box, Number.parseFloat(label)).catch(async () => {
        throw new Error(`the speed box shows ${JSON.stringify(await page.$eval(box, (b) => b.textContent.trim()))}, not ${label}`);
      });
      return;
    } catch (e) {
      if (attempt >= 2) throw e;
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('[role="option"]'), { timeout: 120000 });
    }
  }
}

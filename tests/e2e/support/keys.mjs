// Keys sent to the web view as the window system hands them over: each with the time it was
// pressed, without waiting for the page to take the one before. (Waiting for each key, a busy page
// holds the next one back, and the two digits of a fret reach it far apart.)
const ARROW_CODES = { ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40 };

const keyOf = (key) =>
  /^[0-9]$/.test(key)
    ? { key, code: `Digit${key}`, windowsVirtualKeyCode: 48 + Number(key), text: key, unmodifiedText: key }
    : { key, code: key, windowsVirtualKeyCode: ARROW_CODES[key] };

// The digits of one fret are pressed 30 ms apart, as a guitarist types a two-digit number.
export const DIGIT_PAIR_MS = 30;

// A presser over `page`'s DevTools session: pressAt(key, atMs) gives the sends of the key's down
// and up, stamped `atMs` (milliseconds of the epoch) and 10 ms later.
export async function keyPresser(page) {
  const cdp = await page.createCDPSession();
  return (key, atMs) => {
    const { text, unmodifiedText, ...named } = keyOf(key);
    return [
      cdp.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', ...named, ...(text ? { text, unmodifiedText } : {}), timestamp: atMs / 1000 }),
      cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...named, timestamp: (atMs + 10) / 1000 }),
    ];
  };
}

// Types the digits of one fret, stamped DIGIT_PAIR_MS apart, and waits until the page has them.
export async function typeFretDigits(pressAt, digits) {
  const at = Date.now();
  await Promise.all([...String(digits)].flatMap((d, k) => pressAt(d, at + k * DIGIT_PAIR_MS)));
}

// The on-screen pad on a touch screen (and not on a desktop), a gamepad,
// and the emulated clock standing still while the page is hidden.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSiteAndBrowser, describeShown, waitInPage } from './support.mjs';

const env = useSiteAndBrowser();

const kPhone = { viewport: { width: 412, height: 860 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function startPlaying(page) {
  await page.goto(env.server.url);
  await waitInPage(page, () => { const s = window.quelvarnostikShown(); return s && s.width === 320; });
  await page.waitForTimeout(300);
  const y = await centre(page, '#touch button[data-code="KeyY"]');
  await page.touchscreen.tap(y.x, y.y);
  // Play has begun once the walls are there.
  for (let i = 0; i < 100; ++i) {
    const s = await page.evaluate(describeShown);
    if (s.red > 1000 && s.grey) return s;
    await page.waitForTimeout(50);
  }
  assert.fail('play did not begin after tapping Y');
}

// Puts one finger on each button of `steps[0]`, then adds the fingers of
// each later step, `ms` apart, and lifts them all; returns the buttons shown
// held at the end.
async function hold(page, steps, ms) {
  const cdp = await page.context().newCDPSession(page);
  const touchPoints = [];
  for (const selectors of steps) {
    for (const selector of selectors) touchPoints.push({ ...(await centre(page, selector)), id: touchPoints.length });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints });
    await page.waitForTimeout(ms);
  }
  const held = await page.$$eval('#touch button.held', (buttons) => buttons.map((b) => b.dataset.code));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
  return held.sort();
}

test('no on-screen pad on a desktop with a mouse', async () => {
  const page = await env.browser.newPage();
  await page.goto(env.server.url);
  assert.equal(await page.locator('#touch').evaluate((e) => getComputedStyle(e).display), 'none');
  await page.close();
});

test('on a phone the pad steers: holding an arrow, and two at once', async () => {
  // The program sees one scan code at a time (the last key pressed), so a
  // second finger steers from when it lands while the first stays down.
  const cases = [
    { steps: [['.pad .right']], held: ['ArrowRight'], check: (a, b) => b.cx > a.cx + 12 },
    { steps: [['.pad .left'], ['.pad .up']], held: ['ArrowLeft', 'ArrowUp'], check: (a, b) => b.cx < a.cx - 6 && b.cy < a.cy - 6 },
  ];
  const context = await env.browser.newContext(kPhone);
  for (const c of cases) {
    const page = await context.newPage();
    const before = await startPlaying(page);
    assert.deepEqual(await hold(page, c.steps, 250), c.held);
    await page.waitForTimeout(250);
    const after = await page.evaluate(describeShown);
    assert.ok(after.grey && c.check(before.grey, after.grey),
              `${c.held.join(' + ')}: ${JSON.stringify(before.grey)} -> ${JSON.stringify(after.grey)}`);
    assert.deepEqual(await page.$$eval('#touch button.held', (b) => b.length), 0);
    await page.close();
  }
  await context.close();
});

// Headless Chromium has no gamepad: the test plugs in a stand-in that the
// Gamepad API hands out (standard mapping: button 0 is A, axis 0 the stick's x).
function plugInPad() {
  window.pad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                 buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
  navigator.getGamepads = () => [window.pad];
  const e = new Event('gamepadconnected');
  e.gamepad = window.pad;
  window.dispatchEvent(e);
}

test('a gamepad: A answers Y, the left stick steers', async () => {
  const page = await env.browser.newPage();
  await page.goto(env.server.url);
  await waitInPage(page, () => { const s = window.quelvarnostikShown(); return s && s.width === 320; });
  await page.waitForTimeout(300);
  await page.evaluate(plugInPad);
  await page.evaluate(() => { window.pad.buttons[0] = { pressed: true, value: 1 }; });
  await page.waitForTimeout(200);
  await page.evaluate(() => { window.pad.buttons[0] = { pressed: false, value: 0 }; });
  let before;
  for (let i = 0; i < 100 && !(before && before.red > 1000); ++i) {
    await page.waitForTimeout(50);
    before = await page.evaluate(describeShown);
  }
  assert.ok(before.red > 1000 && before.grey, 'play began after A');
  await page.evaluate(() => { window.pad.axes[0] = 0.9; });
  await page.waitForTimeout(250);
  await page.evaluate(() => { window.pad.axes[0] = 0; });
  await page.waitForTimeout(250);
  const after = await page.evaluate(describeShown);
  assert.ok(after.grey.cx > before.grey.cx + 12, `the stick steered right: ${before.grey.cx} -> ${after.grey.cx}`);
  await page.close();
});

// Headless Chromium keeps every page visible (another tab in front, a
// minimised window), so the test hides the page as the browser would tell
// it: document.hidden and a visibilitychange event.
function setHidden(hidden) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}

test('while the page is hidden the emulated clock stands still, and goes on after', async () => {
  const page = await env.browser.newPage();
  await page.goto(env.server.url);
  await waitInPage(page, () => window.quelvarnostikNowMs() > 500);
  await page.evaluate(setHidden, true);
  await page.waitForTimeout(100);  // the sleep under way ends
  const at = await page.evaluate(() => window.quelvarnostikNowMs());
  await page.waitForTimeout(1500);
  const later = await page.evaluate(() => window.quelvarnostikNowMs());
  assert.ok(later - at <= 1, `the clock moved ${later - at} ms while hidden`);
  await page.evaluate(setHidden, false);
  await page.waitForTimeout(1000);
  const resumed = await page.evaluate(() => window.quelvarnostikNowMs());
  assert.ok(resumed - later > 800 && resumed - later < 1200, `the clock goes on from where it stood (${resumed - later} ms in a second)`);
  await page.close();
});

// Character cells of the text screen with something drawn above the cursor's
// lines (9 x 16 cells): the prompt's text and what was typed.
function litCells() {
  const { width, height, data } = window.quelvarnostikShown();
  let cells = 0;
  for (let cy = 0; cy < height; cy += 16) {
    for (let cx = 0; cx < width; cx += 9) {
      let lit = false;
      for (let y = cy; y < cy + 12 && !lit; ++y) {
        for (let x = cx; x < cx + 9 && !lit; ++x) lit = data[(y * width + x) * 4] > 0;
      }
      if (lit) ++cells;
    }
  }
  return cells;
}

test('a key held when the page loses the focus is let go: its repeats stop', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.server.url}?charset=none`);
  await waitInPage(page, () => { const s = window.quelvarnostikShown(); return s && s.width === 720; });
  await page.waitForTimeout(300);
  const before = await page.evaluate(litCells);
  await page.keyboard.down('KeyA');
  await page.waitForTimeout(1500);  // the first repeat after half a second, then about 11 a second
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.waitForTimeout(200);
  const atBlur = await page.evaluate(litCells);
  await page.waitForTimeout(1000);
  const after = await page.evaluate(litCells);
  assert.ok(atBlur >= before + 6, `the held A repeated: ${before} -> ${atBlur} cells`);
  assert.equal(after, atBlur, 'no repeats once the focus went');
  await page.keyboard.up('KeyA');
  await page.close();
});

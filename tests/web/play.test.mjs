// The game played in the page as a person would, with the keyboard, in real time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSiteAndBrowser, describeShown, waitInPage } from './support.mjs';

const env = useSiteAndBrowser();

async function tap(page, code) {
  await page.keyboard.down(code);
  await page.waitForTimeout(80);
  await page.keyboard.up(code);
}

// Waits until what the page shows satisfies `check` (run in the test on the
// page's summary), and returns that summary.
async function waitForShown(page, check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await page.evaluate(describeShown);
    if (last && check(last)) return last;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: never shown; last: ${JSON.stringify(last)}`);
}

test('title and disc, N corrects the disc, Y plays, an arrow steers, N at the end ends and the page says so', async () => {
  const page = await env.browser.newPage({ viewport: { width: 960, height: 720 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(env.server.url);

  const question = await waitForShown(page, (s) => s.width === 320 && s.yellow > 100 && s.grey && s.shades >= 8,
                                      'the title and the shaded disc');
  const tall = (s) => (s.grey.y1 - s.grey.y0 + 1) / (s.grey.x1 - s.grey.x0 + 1);

  // The page's own keys never scroll it: the game's keys have their default prevented.
  await page.evaluate(() => {
    window.prevented = [];
    window.addEventListener('keydown', (e) => window.prevented.push([e.code, e.defaultPrevented]));
  });
  await tap(page, 'KeyN');
  const corrected = await waitForShown(page, (s) => s.grey && s.shades >= 8 && Math.abs(tall(s) - tall(question)) > 0.1,
                                       'the corrected disc');
  assert.ok(tall(corrected) < tall(question), 'the corrected disc is less tall for its width');

  await tap(page, 'KeyY');
  const playing = await waitForShown(page, (s) => s.red > 1000 && s.grey && s.yellow > 100, 'the walls and the ball');

  // Holding Right for a few frames gives the ball a speed to the right that
  // its drift (one pixel a frame either way) cannot match.
  const x0 = playing.grey.cx;
  await page.keyboard.down('ArrowRight');
  await page.waitForTimeout(300);
  await page.keyboard.up('ArrowRight');
  await page.waitForTimeout(300);
  const moved = await page.evaluate(describeShown);
  assert.ok(moved.grey && moved.grey.cx > x0 + 12, `the ball went right: ${x0} -> ${moved.grey && moved.grey.cx}`);
  const prevented = await page.evaluate(() => window.prevented);
  assert.deepEqual(prevented.filter(([code]) => code === 'ArrowRight' || code === 'KeyN').map(([, p]) => p).every(Boolean), true);

  // The ball now flies into the right wall and the game asks to play again.
  await page.waitForTimeout(3000);
  await tap(page, 'KeyN');
  await page.waitForSelector('#notice:not([hidden])', { timeout: 10000 });
  assert.match(await page.textContent('#notice-title'), /program has ended/);
  assert.match(await page.textContent('#notice-text'), /finished normally/);
  assert.match(await page.evaluate(() => window.quelvarnostikEnded), /^ended: program exit 0 at \d+ ms$/);
  assert.ok(await page.isVisible('#restart'));

  // And it starts again.
  await page.click('#restart');
  await waitForShown(page, (s) => s.width === 320 && s.grey && s.shades >= 8 && !s.red, 'the disc of a new run');
  assert.ok(await page.isHidden('#notice'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the display is 4:3, centred in the room the bar leaves, following the window and its pixel ratio, sharp in whole multiples', async () => {
  const cases = [
    { width: 960, height: 720, scale: 1 },
    { width: 1000, height: 600, scale: 1 },   // bars left and right
    { width: 500, height: 900, scale: 1 },    // bars above and below
    { width: 800, height: 600, scale: 2 },    // 1600 x 1200 device pixels: 5 x 6 whole multiples of 320 x 200, nothing left to smooth
    { width: 801, height: 599, scale: 1.5 },
  ];
  const context = await env.browser.newContext();
  for (const c of cases) {
    const page = await context.newPage({});
    await page.setViewportSize({ width: c.width, height: c.height });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: c.width, height: c.height, deviceScaleFactor: c.scale, mobile: false });
    await page.goto(env.server.url);
    await waitInPage(page, () => window.quelvarnostikShown() && window.quelvarnostikShown().width === 320);
    const got = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const r = canvas.getBoundingClientRect();
      const stage = document.getElementById('stage');
      const s = stage.getBoundingClientRect();
      return { w: canvas.width, h: canvas.height, left: r.left, top: r.top, cssW: r.width, cssH: r.height,
               stage: { left: s.left, top: s.top, width: stage.clientWidth, height: stage.clientHeight },
               vw: innerWidth, vh: innerHeight, dpr: devicePixelRatio };
    });
    const label = JSON.stringify(c);
    assert.equal(got.dpr, c.scale, label);
    // The stage: the window but for the bar above it.
    assert.equal(got.stage.width, c.width, label);
    assert.ok(got.stage.height > c.height - 60 && got.stage.top + got.stage.height <= c.height + 1, `stage ${label}: ${JSON.stringify(got.stage)}`);
    // The largest 4:3 box in whole device pixels, centred in the stage.
    const W = Math.floor(got.stage.width * c.scale), H = Math.floor(got.stage.height * c.scale);
    const fitW = W * 3 >= H * 4 ? Math.floor(H * 4 / 3) : W;
    const fitH = W * 3 >= H * 4 ? H : Math.floor(W * 3 / 4);
    assert.ok(Math.abs(got.cssW * c.scale - fitW) < 0.5 && Math.abs(got.cssH * c.scale - fitH) < 0.5, `box ${label}: ${JSON.stringify(got)}`);
    assert.ok(Math.abs((got.left - got.stage.left) * 2 + got.cssW - got.stage.width) < 1.5 &&
              Math.abs((got.top - got.stage.top) * 2 + got.cssH - got.stage.height) < 1.5, `centred ${label}`);
    // The canvas holds the picture enlarged by the largest whole factors
    // that fit the box, every pixel a copy of its source pixel.
    assert.deepEqual([got.w, got.h], [320 * Math.max(1, Math.floor(fitW / 320)), 200 * Math.max(1, Math.floor(fitH / 200))], label);
    const wrong = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const shown = window.quelvarnostikShown();
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const kx = canvas.width / shown.width, ky = canvas.height / shown.height;
      let n = 0;
      for (let y = 0; y < canvas.height; ++y)
        for (let x = 0; x < canvas.width; ++x) {
          const s = (Math.floor(y / ky) * shown.width + Math.floor(x / kx)) * 4, d = (y * canvas.width + x) * 4;
          if (data[d] !== shown.data[s] || data[d + 1] !== shown.data[s + 1] || data[d + 2] !== shown.data[s + 2]) ++n;
        }
      return n;
    });
    assert.equal(wrong, 0, `sharp whole multiples ${label}`);
    await page.close();
  }
  await context.close();
});

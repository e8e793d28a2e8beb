// The page's layout in Chromium at the sizes of common screens, upright and
// sideways, with a mouse and on a touch screen: every control (the bar's,
// those folded behind the Menu button once it is opened, the on-screen pad,
// the replay's) lies inside the window and outside the picture; the picture
// keeps its 4:3 and fills the room the controls leave on one axis; working
// buttons do not look disabled.
//
// QV_PAGE_SCREENSHOTS=docs/page node --test tests/web/layout.test.mjs saves a
// screenshot of each size there (the README shows them).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { useSiteAndBrowser, waitInPage, measureLayout, checkLayout, settled } from './support.mjs';

const env = useSiteAndBrowser();
const shotDir = process.env.QV_PAGE_SCREENSHOTS ? path.resolve(process.env.QV_PAGE_SCREENSHOTS) : null;

const kTouch = { isMobile: true, hasTouch: true };
const kSizes = [
  { name: 'laptop-1280x800', viewport: { width: 1280, height: 800 }, shot: true },
  { name: 'desktop-1920x1080', viewport: { width: 1920, height: 1080 }, shot: true },
  { name: 'phone-390x844', viewport: { width: 390, height: 844 }, ...kTouch, shot: true },
  { name: 'phone-844x390', viewport: { width: 844, height: 390 }, ...kTouch, shot: true },
  // The ends of the range the page is made for.
  { name: 'small-320x480', viewport: { width: 320, height: 480 }, ...kTouch },
  { name: 'small-480x320', viewport: { width: 480, height: 320 }, ...kTouch },
  { name: 'narrow-desktop-320x480', viewport: { width: 320, height: 480 } },
  { name: 'screen-3840x2160', viewport: { width: 3840, height: 2160 } },
];

async function screenshot(page, name) {
  if (!shotDir) return;
  await mkdir(shotDir, { recursive: true });
  await page.screenshot({ path: path.join(shotDir, `${name}.png`) });
}

for (const size of kSizes) {
  test(`at ${size.name} every control is in the window and off the picture, playing and watching`, async () => {
    const context = await env.browser.newContext({ viewport: size.viewport, isMobile: size.isMobile, hasTouch: size.hasTouch });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(env.server.url).origin });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    try {
      await page.goto(env.server.url);
      // The title screen, a few seconds in.
      await waitInPage(page, () => window.quelvarnostikNowMs() > 4000);
      await settled(page);
      let m = await page.evaluate(measureLayout);
      assert.equal(m.coarse, Boolean(size.hasTouch), 'a touch screen has the on-screen pad');
      if (size.hasTouch) {
        const pad = m.controls.filter((c) => ['Up', 'Down', 'Left', 'Right', 'Y', 'N'].includes(c.what));
        assert.equal(pad.length, 6, 'the arrow pad and Y/N are shown');
      }
      checkLayout(m, `${size.name}, playing`);
      const folded = m.menu;
      if (size.shot) await screenshot(page, size.name);

      // Every control in the bar is reachable: shown, or behind the menu.
      if (folded) {
        assert.ok(m.items.every((i) => !i.shown), 'folded: the menu holds the controls');
        await page.click('#menu');
        await settled(page);
        m = await page.evaluate(measureLayout);
        checkLayout(m, `${size.name}, menu open`);
        if (size.shot) await screenshot(page, `${size.name}-menu`);
      }
      assert.deepEqual(m.items.filter((i) => !i.shown).map((i) => i.what), [], 'every control of the bar is shown');
      if (folded) {
        // A control used closes the menu, and the picture takes its room back.
        const before = m.picture;
        await page.click('#copy-link');
        await waitInPage(page, () => !document.getElementById('bar').classList.contains('open'));
        await settled(page);
        m = await page.evaluate(measureLayout);
        assert.ok(m.picture.width >= before.width, 'the picture grows again once the menu closes');
        assert.match(await page.evaluate(() => navigator.clipboard.readText()), /#replay=/);
      }

      // Watching the game so far: the replay's bar takes the pad's place.
      const link = await page.evaluate(() => window.quelvarnostik.replayLink());
      assert.equal(typeof link, 'string');
      await page.evaluate((l) => { location.hash = new URL(l).hash; }, link);
      await waitInPage(page, () => !document.getElementById('replay-bar').hidden && window.quelvarnostikNowMs() > 2500);
      await page.click('#replay-pause');
      await settled(page);
      m = await page.evaluate(measureLayout);
      const replayControls = m.controls.filter((c) => ['replay-pause', 'replay-stop', '1x', '2x', '4x', '8x', 'replay-progress'].includes(c.what));
      assert.equal(replayControls.length, 7, `the replay's controls are shown: ${replayControls.map((c) => c.what)}`);
      checkLayout(m, `${size.name}, watching`);
      if (size.shot && size.name.startsWith('phone-390')) await screenshot(page, `${size.name}-replay`);

      // Stopped: the notice of its end, with its buttons, under the picture.
      await page.click('#replay-stop');
      await waitInPage(page, () => !document.getElementById('notice').hidden);
      await settled(page);
      m = await page.evaluate(measureLayout);
      assert.ok(m.notice, 'the notice is shown');
      assert.ok(m.controls.some((c) => c.what === 'restart'), 'Start again is offered');
      checkLayout(m, `${size.name}, the replay's end`);
      if (size.shot && size.name.startsWith('laptop')) await screenshot(page, `${size.name}-end`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('a notice while the game goes on sits under the picture and can be put away', async () => {
  const context = await env.browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  try {
    await page.goto(env.server.url);
    await waitInPage(page, () => window.quelvarnostikNowMs() > 1000);
    await page.evaluate(() => { location.hash = '#replay=@@not-a-link@@'; });
    await waitInPage(page, () => !document.getElementById('notice').hidden);
    await settled(page);
    const m = await page.evaluate(measureLayout);
    assert.ok(m.controls.some((c) => c.what === 'notice-close'), 'Close is offered');
    checkLayout(m, 'a notice while playing');
    const before = m.stage;
    await page.click('#notice-close');
    await settled(page);
    const after = await page.evaluate(measureLayout);
    assert.equal(after.notice, null);
    assert.ok(after.stage.height > before.height, 'the picture takes the room back');
    const t = await page.evaluate(() => window.quelvarnostikNowMs());
    await waitInPage(page, (t0) => window.quelvarnostikNowMs() > t0 + 200, t);  // the game went on
  } finally {
    await context.close();
  }
});

test('a disabled button looks disabled, a working one does not', async () => {
  const page = await env.browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(env.server.url);
    await waitInPage(page, () => window.quelvarnostikNowMs() > 0);
    const looks = await page.evaluate(() => {
      const button = document.getElementById('save-gif');
      const look = () => {
        const s = getComputedStyle(button);
        return { color: s.color, background: s.backgroundColor, border: s.borderColor };
      };
      const working = look();
      button.disabled = true;
      const disabled = look();
      button.disabled = false;
      return { working, disabled };
    });
    assert.notEqual(looks.disabled.color, looks.working.color);
    assert.notEqual(looks.disabled.background, looks.working.background);
    // A working button's text is near white: not greyed out.
    const [r, g, b] = looks.working.color.match(/\d+/g).map(Number);
    assert.ok(Math.min(r, g, b) >= 220, `a working button's text is ${looks.working.color}`);
  } finally {
    await page.close();
  }
});

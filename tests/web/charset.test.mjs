// The file check in the page: without the shipped CHARSET.BSV the prompt
// appears and a typed path is looked up in the page's virtual folder; a
// file the player picks is the one the program loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSiteAndBrowser, describeShown, waitInPage, readSiteFile } from './support.mjs';

const env = useSiteAndBrowser();

const showsPrompt = () => { const s = window.quelvarnostikShown(); return s && s.width === 720 && s.height === 400; };
async function showsDisc(page) {
  await page.waitForFunction(() => { const s = window.quelvarnostikShown(); return s && s.width === 320; }, null, { timeout: 15000 });
  await page.waitForTimeout(300);
  const s = await page.evaluate(describeShown);
  assert.ok(s.grey && s.shades >= 8 && s.yellow > 100, `the title and the disc: ${JSON.stringify(s)}`);
}

test('?charset=none shows the prompt, and a typed path loads the set from the virtual folder', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.server.url}?charset=none`);
  await waitInPage(page, showsPrompt);
  assert.match(await page.textContent('#status'), /FONTS\\CHARSET\.BSV/);
  // The page's own keys never reach the program: Enter of Alt+Enter (or F11)
  // would answer the prompt with an empty line and end the program.
  await page.keyboard.press('Alt+Enter');
  await page.keyboard.press('F11');
  await page.waitForTimeout(300);
  assert.ok(await page.isHidden('#notice'), 'the program still runs');
  await page.keyboard.type('FONTS\\CHARSET.BSV', { delay: 20 });
  await page.keyboard.press('Enter');
  await showsDisc(page);
  await page.close();
});

test('a picked file is used: a broken one is refused with the report, a good one plays', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.server.url}?charset=none`);
  await waitInPage(page, showsPrompt);

  await page.setInputFiles('#charset', { name: 'broken.bsv', mimeType: 'application/octet-stream', buffer: Buffer.from('too short') });
  await page.waitForSelector('#notice:not([hidden])', { timeout: 15000 });
  assert.match(await page.textContent('#notice-title'), /ended with an error/);
  assert.match(await page.textContent('#notice-report'), /Error \d+ at pgm-ctr/);
  assert.match(await page.textContent('#status'), /broken\.bsv \(9 bytes\)/);

  await page.setInputFiles('#charset', { name: 'mine.bsv', mimeType: 'application/octet-stream', buffer: await readSiteFile('CHARSET.BSV') });
  await showsDisc(page);
  assert.ok(await page.isHidden('#notice'));
  await page.close();
});

test('a set picked while the program still loads is the one it starts with', async () => {
  const page = await env.browser.newPage();
  let letLoad;
  const held = new Promise((resolve) => { letLoad = resolve; });
  await page.route('**/quelvarnostik.wasm', async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(env.server.url);
  await page.setInputFiles('#charset', { name: 'broken.bsv', mimeType: 'application/octet-stream', buffer: Buffer.from('too short') });
  assert.match(await page.textContent('#status'), /broken\.bsv \(9 bytes\)/);
  letLoad();
  await page.waitForSelector('#notice:not([hidden])', { timeout: 15000 });
  assert.match(await page.textContent('#notice-report'), /Error \d+ at pgm-ctr/);
  await page.close();
});

test('when the game cannot start, the notice says why and the status line no longer says it loads', async () => {
  const page = await env.browser.newPage();
  await page.route('**/CHARSET.BSV', (route) => route.fulfill({ status: 404, body: '' }));
  await page.goto(env.server.url);
  const ended = await waitInPage(page, () => window.quelvarnostikEnded);
  assert.equal(ended, 'error: CHARSET.BSV could not be loaded (404)');
  assert.equal(await page.textContent('#notice-title'), 'The game could not start');
  assert.equal(await page.textContent('#status'), '');
  await page.close();
});

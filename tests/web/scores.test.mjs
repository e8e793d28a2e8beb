// The score service's pages in Debian's Chromium: quelvarnostik-scores from
// the build, on 127.0.0.1 with a fresh SQLite file, serving the table page
// and the game's page. A name made of HTML shows as text, under a
// Content-Security-Policy that lets no inline script run; the game's page
// runs under that policy and offers the table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, writeFileSync, existsSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, siteDir, sourceDir, launchBrowser, waitInPage, measureLayout, checkLayout, settled } from './support.mjs';

const scoresExe = path.join(buildDir, 'quelvarnostik-scores');
const haveService = existsSync(scoresExe);
const env = { dir: null, proc: null, url: null, browser: null };

// A real recording: a golden script played by the runner with --record.
function recordingOf(script) {
  return recordingOfKeys(readFileSync(path.join(sourceDir, 'tests/golden/scripts', script), 'utf8')
    .split('\n').filter((line) => !/ dump /.test(line)).join('\n'));
}
// A whole game of its own: the circle corrected, the ball steered `way` for
// 300 ms from `fromMs` (each start a different game), N at the end.
function gameSteered(way, fromMs) {
  return recordingOfKeys(`1600 press n\n1700 release n\n2600 press y\n2700 release y\n${fromMs} press ${way}\n${fromMs + 300} release ${way}\n15100 press n\n15200 release n\n`);
}
function recordingOfKeys(keys) {
  const work = path.join(env.dir, 'record');
  execFileSync('mkdir', ['-p', work]);
  copyFileSync(path.join(buildDir, 'CHARSET.BSV'), path.join(work, 'CHARSET.BSV'));
  writeFileSync(path.join(work, 'script.txt'), keys);
  execFileSync(path.join(buildDir, 'quelvarnostik-replay'), ['--script', 'script.txt', '--record', 'recording.txt', '--until', '60000'],
    { cwd: work, stdio: 'ignore' });
  return readFileSync(path.join(work, 'recording.txt'), 'utf8');
}

async function submit(recording, name) {
  const res = await fetch(`${env.url}api/runs?name=${encodeURIComponent(name)}`, { method: 'POST', body: recording });
  return { status: res.status, body: await res.json() };
}

before(async () => {
  if (!haveService) return;
  env.dir = mkdtempSync(path.join(tmpdir(), 'qv-scores-web-'));
  const args = ['--port', '0', '--data', path.join(env.dir, 'data'), '--rate-limit', '0'];
  if (existsSync(path.join(siteDir, 'index.html'))) args.push('--site-dir', siteDir);
  env.proc = spawn(scoresExe, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  env.url = await new Promise((resolve, reject) => {
    let out = '';
    env.proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    env.proc.on('exit', (code) => reject(new Error(`quelvarnostik-scores ended with ${code}`)));
  });
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  env.proc?.kill('SIGTERM');
  if (env.dir) rmSync(env.dir, { recursive: true, force: true });
});

test('a name made of HTML shows as text in the table, and no inline script runs', { skip: !haveService && 'no quelvarnostik-scores in the build' }, async () => {
  const names = ['<img src=x onerror=1>', '<script>alert(1)</script', '&amp; "quoted" \'x\''];
  // A game of its own under each name.
  for (const [i, name] of names.entries()) {
    const a = await submit(gameSteered('left', 3100 + 100 * i), name);
    assert.equal(a.status, 201, JSON.stringify(a.body));
  }
  const page = await env.browser.newPage();
  const violations = [];
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) violations.push(m.text()); });
  await page.addInitScript(() => { window.qvInjected = false; });
  await page.goto(env.url);
  await waitInPage(page, () => document.querySelectorAll('#rows tr').length === 3);
  const shown = await page.evaluate(() => ({
    names: [...document.querySelectorAll('#rows td.name')].map((td) => td.textContent),
    markup: document.querySelectorAll('#rows img, #rows script').length,
    injected: window.qvInjected,
    watch: document.querySelector('#rows a').getAttribute('href'),
  }));
  assert.deepEqual(shown.names.sort(), [...names].sort());
  assert.equal(shown.markup, 0);
  assert.equal(shown.injected, false);
  assert.match(shown.watch, /^game\/\?replay=%2Fapi%2Fruns%2F\d+%2Freplay$/);

  // An inline script put into the page is refused by the policy.
  await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.qvInjected = true';
    document.body.appendChild(s);
  });
  assert.equal(await page.evaluate(() => window.qvInjected), false);
  for (let i = 0; i < 40 && violations.length === 0; ++i) await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(violations.length >= 1, 'the refused script is reported');

  // The preview: the GIF the service makes of the entry.
  await page.click('#rows tr:first-child button');
  await waitInPage(page, () => document.getElementById('preview-image').complete && document.getElementById('preview-image').naturalWidth > 0, null, 60000);
  assert.equal(await page.evaluate(() => document.getElementById('preview-image').naturalWidth), 320);
  await page.close();
});

test('the game\'s page served by the service runs under its policy and links the table', { skip: (!haveService || !existsSync(path.join(siteDir, 'index.html'))) && 'no service or no web build' }, async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) errors.push(m.text()); });
  await page.goto(`${env.url}game/`);
  await waitInPage(page, () => window.quelvarnostikFirstFrameMs !== undefined);
  await waitInPage(page, () => document.querySelector('#bar a.button'));
  assert.equal(await page.evaluate(() => new URL(document.querySelector('#bar a.button').href).pathname), '/');
  assert.deepEqual(errors, []);

  // Submit score: offered once the page has a recording (here the runner's,
  // in place of the page's recorder), asks the name once, then remembers it.
  const recording = recordingOf('no-then-yes.txt');
  await page.evaluate((text) => {
    window.quelvarnostik = Object.assign(window.quelvarnostik || {}, { recordingText: () => text });
  }, recording);
  await waitInPage(page, () => !document.getElementById('submit-score').hidden);
  await page.click('#submit-score');
  await page.fill('#submit-name', 'page <b>player</b>');
  await page.click('#submit-dialog button[type=submit]');
  const verified = await waitInPage(page, () => /Verified|Not submitted/.test(document.getElementById('submit-status').textContent)
    && document.getElementById('submit-status').textContent);
  assert.match(verified, /^Verified: best game \d+, rank \d+\./);
  const runId = await page.evaluate(() => document.getElementById('submit-status').dataset.runId);
  const entry = await (await fetch(`${env.url}api/runs/${runId}`)).json();
  assert.equal(entry.name, 'page <b>player</b>');
  assert.equal(await (await fetch(`${env.url}api/runs/${runId}/replay`)).text(), recording);

  await page.reload();
  await page.evaluate((text) => {
    window.quelvarnostik = Object.assign(window.quelvarnostik || {}, { recordingText: () => text });
  }, recording);
  await waitInPage(page, () => document.getElementById('submit-score') && !document.getElementById('submit-score').hidden);
  await page.click('#submit-score');
  const again = await waitInPage(page, () => /Not submitted/.test(document.getElementById('submit-status').textContent)
    && document.getElementById('submit-status').textContent);
  assert.equal(await page.evaluate(() => document.getElementById('submit-dialog')), null);  // not asked again
  assert.match(again, /already in the table/);
  await page.close();
});

test('the game\'s page never offers a watched replay as the player\'s own game, until the player plays', { skip: (!haveService || !existsSync(path.join(siteDir, 'index.html'))) && 'no service or no web build' }, async () => {
  const entry = await submit(recordingOf('game-over.txt').replace('\n', '\n# watched\n'), 'watched player');
  assert.equal(entry.status, 201, JSON.stringify(entry.body));
  const page = await env.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
  await page.goto(`${env.url}game/?replay=${encodeURIComponent(`/api/runs/${entry.body.id}/replay`)}`);
  await waitInPage(page, () => document.getElementById('submit-score') && !document.getElementById('replay-bar').hidden);
  // Counts every moment the button is offered, however short.
  await page.evaluate(() => {
    const button = document.getElementById('submit-score');
    window.offered = button.hidden ? 0 : 1;
    new MutationObserver(() => { if (!button.hidden) window.offered += 1; }).observe(button, { attributes: true });
  });
  await page.click('#replay-speeds [data-speed="8"]');
  await waitInPage(page, () => document.getElementById('replay-bar').hidden && !document.getElementById('notice').hidden, null, 60000);
  assert.match(await page.textContent('#notice-title'), /replay has ended/);
  await page.waitForTimeout(1500);  // the page looks for a game to offer twice a second
  assert.equal(await page.evaluate(() => window.offered), 0, 'Submit score was offered for a replay watched');
  // Even pressed (a stale button, a script), it sends nothing.
  await page.evaluate(() => document.getElementById('submit-score').click());
  assert.match(await page.textContent('#submit-status'), /play a game of your own/);
  assert.deepEqual(posts, []);

  // A game of the player's own: offered.
  await page.click('#restart');
  await waitInPage(page, () => window.offered > 0 && !document.getElementById('submit-score').hidden);
  assert.equal(await page.evaluate(() => window.quelvarnostik.ownGame()), true);
  await page.close();
});

// The answer to a submission the page sends, once it has its verdict.
async function verdictOf(page, submitting) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/runs'),
    submitting(),
  ]);
  return { status: response.status(), body: await response.json(), key: response.request().headers()['x-player-key'] ?? null };
}
async function uploadInTable(page, name, recording) {
  await page.fill('#upload-name', name);
  await page.setInputFiles('#upload-file', { name: 'recording.txt', mimeType: 'text/plain', buffer: Buffer.from(recording) });
  const verdict = await verdictOf(page, () => page.click('#upload-form button[type=submit]'));
  const shown = await waitInPage(page, () => /^(Verified|Refused)/.test(document.getElementById('upload-result').textContent)
    && document.getElementById('upload-result').textContent);
  return { ...verdict, shown };
}

test('a player key brought from another device is kept per name, shown, copied, and sent with submissions under that name', { skip: !haveService && 'no quelvarnostik-scores in the build' }, async () => {
  const context = await env.browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(env.url).origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) errors.push(m.text()); });
  await page.goto(env.url);
  await waitInPage(page, () => document.querySelector('#player-keys .player-key-none'));
  await page.fill('#player-keys .player-key-new-name', 'Travelling Player');
  await page.fill('#player-keys .player-key-new-key', '  key-from-elsewhere  ');
  await page.click('#player-keys .player-key-form button[type=submit]');
  assert.equal(await page.inputValue('#player-keys .player-key-value'), 'key-from-elsewhere');

  // Kept across visits, and copied whole.
  await page.reload();
  await waitInPage(page, () => document.querySelector('#player-keys .player-key-value'));
  assert.equal(await page.textContent('#player-keys .player-key-name'), 'Travelling Player');
  await page.click('#player-keys .player-key-copy');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'key-from-elsewhere');

  // Sent under that name, however its case is written, and under no other.
  const mine = await uploadInTable(page, 'travelling PLAYER', gameSteered('left', 3400));
  assert.equal(mine.key, 'key-from-elsewhere');
  const other = await uploadInTable(page, 'Someone Else', gameSteered('right', 3400));
  assert.equal(other.key, null);
  assert.equal(other.status, 201, JSON.stringify(other.body));

  // A first entry's key, when the service answers one, is kept beside it.
  const kept = await page.$$eval('#player-keys .player-key-name', (names) => names.map((n) => n.textContent));
  assert.deepEqual(kept, typeof other.body.player_key === 'string' ? ['Travelling Player', 'Someone Else'] : ['Travelling Player']);

  // Forgotten on request.
  while (await page.$('#player-keys .player-key-forget')) await page.click('#player-keys .player-key-forget');
  await waitInPage(page, () => document.querySelector('#player-keys .player-key-none'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a first entry\'s player key is kept by the game\'s page and proves the name; another browser is refused, saying why, until the key is brought over', { skip: (!haveService || !existsSync(path.join(siteDir, 'index.html'))) && 'no service or no web build' }, async () => {
  const first = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const game = await first.newPage();
  const errors = [];
  const watchErrors = (page) => {
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) errors.push(m.text()); });
  };
  watchErrors(game);
  await game.goto(`${env.url}game/`);
  await waitInPage(game, () => document.getElementById('submit-score'));
  const play = (text) => game.evaluate((r) => {
    window.quelvarnostik = Object.assign(window.quelvarnostik || {}, { recordingText: () => r });
  }, text);
  await play(gameSteered('left', 3500));
  await waitInPage(game, () => !document.getElementById('submit-score').hidden);
  const entered = await verdictOf(game, async () => {
    await game.click('#submit-score');
    await game.fill('#submit-name', 'Key Keeper');
    await game.click('#submit-dialog button[type=submit]');
  });
  assert.equal(entered.status, 201, JSON.stringify(entered.body));
  assert.equal(entered.key, null);
  assert.equal(typeof entered.body.player_key, 'string', 'a first entry is answered with its player key');
  const said = await waitInPage(game, () => /^Verified/.test(document.getElementById('submit-status').textContent)
    && document.getElementById('submit-status').textContent);
  assert.match(said, /"Key Keeper" is yours now/);

  // The next game under the name carries the key, and is taken.
  await play(gameSteered('right', 3500));
  const again = await verdictOf(game, () => game.click('#submit-score'));
  assert.equal(again.key, entered.body.player_key);
  assert.equal(again.status, 201, JSON.stringify(again.body));

  // Another device: refused under the name, with the reason and the way out.
  const second = await env.browser.newContext();
  const table = await second.newPage();
  watchErrors(table);
  await table.goto(env.url);
  const refused = await uploadInTable(table, 'KEY KEEPER', gameSteered('right', 3600));
  assert.equal(refused.status, 403, JSON.stringify(refused.body));
  assert.match(refused.shown, /"KEY KEEPER" is another player's name \(the service says: .+\)\. If it is yours, paste its player key/);

  // The key, read in the first browser's Player key panel, pasted in the second.
  await game.click('#player-key');
  const key = await game.inputValue('#player-key-dialog .player-key-value');
  assert.equal(key, entered.body.player_key);
  await table.fill('#player-keys .player-key-new-name', 'key keeper');
  await table.fill('#player-keys .player-key-new-key', key);
  await table.click('#player-keys .player-key-form button[type=submit]');
  const brought = await uploadInTable(table, 'KEY KEEPER', gameSteered('right', 3600));
  assert.equal(brought.key, key);
  assert.equal(brought.status, 201, JSON.stringify(brought.body));
  assert.deepEqual(errors, []);
  await first.close();
  await second.close();
});

test('the service\'s own controls on the game\'s page are in the window and off the picture, on a laptop and a phone', { skip: (!haveService || !existsSync(path.join(siteDir, 'index.html'))) && 'no service or no web build' }, async () => {
  for (const size of [{ width: 1280, height: 800 }, { width: 1100, height: 700 }, { width: 390, height: 844, touch: true }]) {
    const context = await env.browser.newContext({ viewport: { width: size.width, height: size.height }, isMobile: size.touch, hasTouch: size.touch });
    const page = await context.newPage();
    await page.goto(`${env.url}game/`);
    await waitInPage(page, () => document.getElementById('player-key') && window.quelvarnostikFirstFrameMs !== undefined);
    let m = await page.evaluate(measureLayout);
    if (m.menu) {
      await page.click('#menu');
      await settled(page);
      m = await page.evaluate(measureLayout);
    }
    const what = `${size.width} x ${size.height}`;
    for (const id of ['submit-score', 'player-key']) assert.ok(m.controls.some((c) => c.what === id), `${what}: ${id} is shown`);
    assert.ok(m.controls.some((c) => c.what === 'High scores'), `${what}: the table's link is shown`);
    checkLayout(m, what);
    await context.close();
  }
});

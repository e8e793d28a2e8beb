// Replays in the page, checked against the runner: a game played in the page
// and saved plays to the same end in quelvarnostik-replay; a recording
// opened as a link plays in the page to the runner's final display; the
// page's GIF is the runner's movie, byte for byte; bad input is refused with
// a message and leaves the page usable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile, copyFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { useSiteAndBrowser, siteDir, buildDir, waitInPage, decodePng } from './support.mjs';

const execFileP = promisify(execFile);
const runner = path.join(buildDir, 'quelvarnostik-replay');

// The runner in a folder of its own with the character set, playing
// `script` (a script or a recording) with `args`: its standard output and
// the files it wrote.
async function runRunner(script, args, outputs = []) {
  const dir = await mkdtemp(path.join(tmpdir(), 'qv-replay-'));
  try {
    await copyFile(path.join(siteDir, 'CHARSET.BSV'), path.join(dir, 'CHARSET.BSV'));
    await writeFile(path.join(dir, 'replay.txt'), script);
    const result = await execFileP(runner, ['--script', 'replay.txt', ...args], { cwd: dir }).catch((e) => e);
    assert.ok(typeof result.stdout === 'string', `the runner did not run: ${result.message}`);
    const files = {};
    for (const name of outputs) files[name] = await readFile(path.join(dir, name));
    return { stdout: result.stdout, stderr: result.stderr, files };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function linkCode(text) {
  return zlib.deflateRawSync(Buffer.from(text, 'latin1')).toString('base64url');
}

// What the page showed last, as RGBA bytes at the picture's own size.
async function shownPixels(page) {
  const shown = await page.evaluate(() => {
    const picture = window.quelvarnostikShown();
    if (!picture) return null;
    let binary = '';  // as base64: a million-element array crosses slowly
    for (let i = 0; i < picture.data.length; i += 0x8000) binary += String.fromCharCode(...picture.data.subarray(i, i + 0x8000));
    return { width: picture.width, height: picture.height, data: btoa(binary) };
  });
  return shown && { ...shown, data: Buffer.from(shown.data, 'base64') };
}
function assertSamePicture(shown, png, what) {
  assert.ok(shown, `${what}: the page shows nothing`);
  assert.deepEqual([shown.width, shown.height], [png.width, png.height], `${what}: size`);
  assert.ok(shown.data.equals(png.data), `${what}: the pixels differ`);
}

// A whole game from the runner's scripts: the disc corrected, a game steered
// left, N at "Play again?".
const kGame = `1600 press n
1700 release n
2600 press y
2700 release y
3000 press left
5000 release left
15100 press n
15200 release n
16000 quit
`;

// kGame as the runner records it (--record).
let recorded = null;
async function recordedGame() {
  if (!recorded) recorded = (await runRunner(kGame, ['--record', 'game-replay.txt'], ['game-replay.txt'])).files['game-replay.txt'].toString('latin1');
  return recorded;
}

const env = useSiteAndBrowser({ get 'extra-game.txt'() { return served; } });

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

test('a game played in the page, saved with Save replay, gives the runner the same summary and final display', async () => {
  const page = await env.browser.newPage({ acceptDownloads: true });
  await page.goto(env.server.url);
  await waitInPage(page, () => window.quelvarnostikNowMs() > 1500);
  for (const [code, ms] of [['KeyY', 100], ['ArrowLeft', 1500], ['ArrowUp', 400]]) {
    await page.keyboard.down(code);
    await page.waitForTimeout(ms);
    await page.keyboard.up(code);
  }
  // Until the ball meets a wall and "Play again?" takes the N.
  while (!(await page.evaluate(() => window.quelvarnostikEnded))) {
    await page.keyboard.down('KeyN');
    await page.waitForTimeout(60);
    await page.keyboard.up('KeyN');
    await page.waitForTimeout(400);
  }
  const summary = await page.evaluate(() => window.quelvarnostikSummary);
  assert.equal(summary.length, 1);
  assert.match(summary[0], /^game 1: score \d+, high score \d+$/);
  const ended = await page.evaluate(() => window.quelvarnostikEnded);
  const shown = await shownPixels(page);

  const saved = await download(page, () => page.click('#save-replay'));
  assert.match(saved.name, /^quelvarnostik-\d{8}-\d{6}-replay\.txt$/);
  const text = saved.bytes.toString('latin1');
  assert.match(text, /^# QUELVARNOSTIK replay, rules \S+\n# high score so far: \d+\n/);
  assert.equal(text, await page.evaluate(() => window.quelvarnostik.recordingText()));

  const run = await runRunner(text, ['--summary', '--final', 'end.png'], ['end.png']);
  assert.equal(run.stdout, [...summary, ended].join('\n') + '\n');
  assertSamePicture(shown, decodePng(run.files['end.png']), 'the final display');
  // The page's JSON summary is the runner's, fingerprint and all: the game played live is the game replayed.
  const json = await page.evaluate(() => window.quelvarnostikSummaryJson);
  assert.match(json, /^\{"games":\[\{"score":\d+,"frames":\d+,"fingerprint":"[0-9a-f]{64}"\}\],"best":0,/);
  assert.equal((await runRunner(text, ['--summary-json'])).stdout, json + '\n');

  // Its link carries the same recording, and the runner plays a file holding the link alike.
  const link = await page.evaluate(() => window.quelvarnostik.replayLink());
  assert.ok(link.startsWith(env.server.url + '#replay='), link);
  assert.equal(zlib.inflateRawSync(Buffer.from(link.split('#replay=')[1], 'base64url')).toString('latin1'), text);
  assert.equal((await runRunner(link + '\n', ['--summary'])).stdout, run.stdout);
  await page.close();
});

// The ways a recording is opened in the page: a link (the browser's
// deflate, or the program's own where the browser has none), or ?replay=URL.
const kOpenings = [
  { name: 'a #replay= link', open: (recording) => `#replay=${linkCode(recording)}` },
  { name: 'a #replay= link in a browser without compression streams', noStreams: true,
    open: (recording) => `#replay=${linkCode(recording)}` },
  { name: '?replay=URL', served: true, open: () => '?replay=extra-game.txt' },
];
let served = '';  // the recording ?replay= fetches

for (const c of kOpenings) {
  test(`a recording opened as ${c.name} plays to the runner's final display, at 8x, with the page's keys kept out`, async () => {
    const recording = await recordedGame();
    served = recording;
    const run = await runRunner(recording, ['--summary', '--final', 'end.png'], ['end.png']);

    const page = await env.browser.newPage();
    if (c.noStreams) await page.addInitScript(() => { window.quelvarnostikNoStreams = true; });
    await page.goto(env.server.url + c.open(recording));
    await waitInPage(page, () => !document.getElementById('replay-bar').hidden && window.quelvarnostikNowMs() > 100);
    if (c === kOpenings[0]) {
      // The watching keys, as the window's: Space pauses (the clock stands
      // still) and goes on, 8 plays at eight times real time.
      await page.keyboard.press('Space');
      assert.equal(await page.textContent('#replay-pause'), 'Go on');
      const pausedAt = await page.evaluate(() => window.quelvarnostikNowMs());
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.quelvarnostikNowMs()), pausedAt);
      await page.keyboard.press('Space');
      assert.equal(await page.textContent('#replay-pause'), 'Pause');
      await page.keyboard.press('Digit8');
      assert.equal(await page.getAttribute('#replay-speeds [data-speed="8"]', 'aria-pressed'), 'true');
    } else {
      await page.click('#replay-speeds [data-speed="8"]');
    }
    // Keys pressed while watching do not reach the program: an N now would end it early.
    await page.keyboard.down('KeyN');
    await page.keyboard.up('KeyN');
    const progress = await waitInPage(page, () => {
      const p = document.getElementById('replay-progress').value;
      return p > 0.2 && p;
    });
    assert.ok(progress < 1);
    await waitInPage(page, () => window.quelvarnostikEnded, undefined, 30000);
    const { summary, ended, title, report } = await page.evaluate(() => ({
      summary: window.quelvarnostikSummary,
      ended: window.quelvarnostikEnded,
      title: document.getElementById('notice-title').textContent,
      report: document.getElementById('notice-report').textContent,
    }));
    assert.equal(run.stdout, [...summary, ended].join('\n') + '\n');
    assert.equal(title, 'The replay has ended');
    assert.equal(report, summary.join('\n'));
    assertSamePicture(await shownPixels(page), decodePng(run.files['end.png']), 'the final display');
    await page.close();
  });
}

test('the GIF made in the page is the runner\'s --movie of the same recording, byte for byte', async () => {
  const recording = await recordedGame();
  const run = await runRunner(recording, ['--movie', 'game.gif'], ['game.gif']);

  const page = await env.browser.newPage({ acceptDownloads: true });
  await page.goto(`${env.server.url}#replay=${linkCode(recording)}`);
  await waitInPage(page, () => !document.getElementById('replay-bar').hidden);
  const gif = await download(page, () => page.click('#save-gif'));
  assert.match(gif.name, /^quelvarnostik-\d{8}-\d{6}\.gif$/);
  assert.ok(gif.bytes.equals(run.files['game.gif']), `the page's GIF (${gif.bytes.length} bytes) differs from the runner's (${run.files['game.gif'].length})`);
  await page.close();
});

test('the Screenshot button saves the window\'s PNG of the display', async () => {
  const page = await env.browser.newPage({ acceptDownloads: true });
  await page.goto(env.server.url);
  await waitInPage(page, () => window.quelvarnostikNowMs() > 1500);
  const shot = await download(page, () => page.click('#screenshot'));
  assert.match(shot.name, /^quelvarnostik-\d{8}-\d{6}\.png$/);
  const png = decodePng(shot.bytes);
  assert.deepEqual([png.width, png.height], [1280, 960]);  // the 320 x 200 display at 4:3, as the window saves it
  await page.close();
});

// Each is refused with a message; "Start again" then plays a game.
const kBad = [
  { name: 'a damaged link', open: { hash: 'replay=@@not*base64' }, says: /link is damaged/ },
  { name: 'a link cut short', open: { hash: `replay=${linkCode('# QUELVARNOSTIK replay, rules 1\n' + kGame).slice(0, 40)}` }, says: /link is damaged/ },
  { name: 'a link whose data does not inflate', open: { hash: `replay=${Buffer.from('not deflate data at all').toString('base64url')}` }, says: /does not inflate|damaged/ },
  { name: 'a file that is not a recording', open: { file: Buffer.from('\x89PNG\r\n\x1a\n binary') }, says: /not a QUELVARNOSTIK recording/ },
  { name: 'a recording of another version', open: { file: Buffer.from('# QUELVARNOSTIK replay, version 0.1\n# high score so far: 0\n' + kGame) },
    says: /a recording made by version '0\.1' of the program/ },
  { name: 'a file over 1 MiB', open: { file: Buffer.alloc(1024 * 1024 + 1, 0x20) }, says: /at most 1024 KB/ },
  { name: 'a ?replay= address on another site', open: { query: 'replay=http://192.0.2.1/game.txt' }, says: /not an address on this site/ },
];

for (const c of kBad) {
  test(`${c.name} gives a message and leaves the page usable`, async () => {
    const page = await env.browser.newPage();
    await page.goto(`${env.server.url}${c.open.query ? '?' + c.open.query : ''}${c.open.hash ? '#' + c.open.hash : ''}`);
    if (c.open.file) {
      await waitInPage(page, () => window.quelvarnostikNowMs() > 0);
      await page.setInputFiles('#replay-file', { name: 'game.txt', mimeType: 'text/plain', buffer: c.open.file });
    }
    const message = await waitInPage(page, () => window.quelvarnostikReplayError);
    assert.match(message, c.says);
    assert.equal(await page.isVisible('#notice'), true);
    assert.equal(await page.textContent('#status'), '');
    await page.click('#restart');
    await waitInPage(page, () => window.quelvarnostikNowMs() > 1500 && window.quelvarnostikShown());
    assert.equal(await page.isVisible('#replay-bar'), false);
    await page.close();
  });
}

// The ?script= test hook: the same script played by the page and by
// quelvarnostik-replay gives byte-identical dumps and the same closing line.
// Whole games, time limits included, are held to the committed golden runs
// (golden.test.mjs); here the page's own set-up: a character set elsewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, mkdir, readFile, writeFile, copyFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { useSiteAndBrowser, siteDir, buildDir, waitInPage } from './support.mjs';

const run = promisify(execFile);
const replay = path.join(buildDir, 'quelvarnostik-replay');

const kCases = [
  {
    name: 'no CHARSET.BSV in the folder: the prompt, a typed path',
    query: 'charset=none&',
    script: `
500 dump prompt.txt
600 type FONTS\\CHARSET.BSV
650 press enter
651 release enter
2500 dump disc.pgm
2600 quit
`,
    charsetAt: 'FONTS/CHARSET.BSV',
    made: 2,
  },
];

// Read by the same loader as the runner's and the window's: refused in the
// same words.
const kRefused = [
  { file: 'other-rules.txt', text: '# QUELVARNOSTIK replay, rules 2\n400 press y\n900 quit\n' },
  { file: 'other-release.txt', text: '# QUELVARNOSTIK replay, version 0.9\n400 press y\n900 quit\n' },
  { file: 'dump-in-replay.txt', text: '# QUELVARNOSTIK replay, rules 1\n400 press y\n500 dump x.txt\n900 quit\n' },
  { file: 'long-line.txt', text: `100 type ${'y'.repeat(5000)}\n` },
];

const env = useSiteAndBrowser(() => {
  const extra = {};
  kCases.forEach((c, i) => { extra[`case${i}.txt`] = c.script; });
  extra['bad.txt'] = '100 press y\n200 jump\n';
  for (const c of kRefused) extra[c.file] = c.text;
  // A .txt dump in the graphics mode is not made; its name is the script's own file.
  extra['failed-dump.txt'] = '2500 dump ../script.txt\n2600 dump disc.pgm\n2700 quit\n';
  return extra;
});

kCases.forEach((c, i) => {
  test(c.name, async () => {
    // The runner plays it in a folder of its own holding the character set
    // where the page's virtual folder has it.
    const dir = await mkdtemp(path.join(tmpdir(), 'qv-replay-'));
    try {
      await mkdir(path.dirname(path.join(dir, c.charsetAt)), { recursive: true });
      await copyFile(path.join(siteDir, 'CHARSET.BSV'), path.join(dir, c.charsetAt));
      await writeFile(path.join(dir, 'script.txt'), c.script);
      const until = c.until ? ['--until', String(c.until)] : [];
      const result = await run(replay, ['--script', 'script.txt', ...until], { cwd: dir }).catch((e) => e);
      const closing = result.stdout.trim();
      assert.match(closing, /^ended: /);

      const page = await env.browser.newPage();
      await page.goto(`${env.server.url}?${c.query || ''}script=case${i}.txt${c.until ? `&until=${c.until}` : ''}`);
      const ended = await waitInPage(page, () => window.quelvarnostikEnded, undefined, 60000);
      assert.equal(ended, closing);

      // The dumps the runner made (one the mode does not allow is made by neither).
      const names = [];
      for (const [, name] of c.script.matchAll(/dump (\S+)/g)) {
        if (await readFile(path.join(dir, name)).then(() => true, () => false)) names.push(name);
      }
      assert.ok(names.length >= c.made, `the runner made ${names}`);
      const dumps = await page.evaluate(() => Object.fromEntries(Object.entries(window.quelvarnostikDumps).map(
        ([name, value]) => [name, typeof value === 'string' ? value : Array.from(value)])));
      assert.deepEqual(Object.keys(dumps).sort(), [...names].sort());
      for (const name of names) {
        const file = await readFile(path.join(dir, name));
        if (name.endsWith('.pgm')) {
          const header = 'P5\n320 200\n255\n';
          assert.equal(file.subarray(0, header.length).toString('latin1'), header);
          const indices = file.subarray(header.length);
          assert.equal(dumps[name].length, 64000, name);
          assert.ok(Buffer.from(dumps[name]).equals(indices), `${name} differs from the runner's`);
        } else {
          assert.equal(dumps[name], file.toString('latin1'), name);
        }
      }
      await page.close();
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});

test('a malformed script is refused in the page with the line and the reason', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.server.url}?script=bad.txt`);
  const ended = await waitInPage(page, () => window.quelvarnostikEnded);
  assert.equal(ended, "script error: bad.txt: line 2: unknown action 'jump'");
  assert.match(await page.textContent('#notice-text'), /line 2: unknown action 'jump'/);
  await page.close();
});

test('a dump that was not made is not among the dumps, whatever file its name leads to', async () => {
  const page = await env.browser.newPage();
  await page.goto(`${env.server.url}?script=failed-dump.txt`);
  assert.equal(await waitInPage(page, () => window.quelvarnostikEnded), 'ended: quit at 2700 ms');
  assert.deepEqual(await page.evaluate(() => Object.keys(window.quelvarnostikDumps)), ['disc.pgm']);
  await page.close();
});

test('a recording the runner refuses is refused in the page in the same words', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'qv-refused-'));
  try {
    for (const c of kRefused) {
      await writeFile(path.join(dir, c.file), c.text);
      const said = await run(replay, ['--script', c.file], { cwd: dir }).then(
        () => assert.fail(`${c.file}: the runner took it`),
        (e) => e.stderr);
      const [, line, why] = said.match(/^quelvarnostik-replay: [^:]*:(\d+): (.*)\n$/);
      const page = await env.browser.newPage();
      await page.goto(`${env.server.url}?script=${c.file}`);
      const ended = await waitInPage(page, () => window.quelvarnostikEnded);
      assert.equal(ended, `script error: ${c.file}: line ${line}: ${why}`);
      await page.close();
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

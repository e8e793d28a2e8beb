// The ?script= test hook: the same script played by the page and by
// quelvarnostik-replay gives byte-identical dumps and the same closing line.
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
    name: 'the circle question, the corrected disc, play with a held key, the end',
    script: `
1500 dump question.pgm
1600 press n
1700 release n
2500 dump corrected.pgm
2600 press y
2700 release y
3000 press left
5000 release left
5200 dump play.pgm
5250 dump play.txt
15000 dump over.pgm
15100 press n
15200 release n
16000 dump end.txt
`,
    charsetAt: 'CHARSET.BSV',
    made: 4,  // not play.txt (graphics mode) nor end.txt (the program has ended)
  },
  {
    name: 'a time limit, as --until',
    script: '1500 dump question.pgm\n1600 press n\n1700 release n\n2500 dump corrected.pgm\n',
    until: 2000,
    charsetAt: 'CHARSET.BSV',
    made: 1,
  },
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

const env = useSiteAndBrowser(() => {
  const extra = {};
  kCases.forEach((c, i) => { extra[`case${i}.txt`] = c.script; });
  extra['bad.txt'] = '100 press y\n200 jump\n';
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

// The golden runs (tests/golden) played in the page with the ?script= hook:
// the closing line (or the --summary-json line the program's own summary
// gives in the page) and every .pgm and .txt dump must match the committed
// NAME.expected, the same file the runner's and the Windows runner's runs
// are held to. (Its .png dumps, --final and summaries are the runner's to pin.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { useSiteAndBrowser, sourceDir, waitInPage } from './support.mjs';

const goldenDir = path.join(sourceDir, 'tests/golden');

// The script of NAME as golden.sh gives it to the runner.
function scriptOf(name) {
  if (name !== 'readme') return readFileSync(path.join(goldenDir, 'scripts', `${name}.txt`), 'utf8');
  const readme = readFileSync(path.join(sourceDir, 'README.md'), 'utf8');
  const example = readme.match(/^cat > demo\.txt <<'SCRIPT'\n([\s\S]*?)^SCRIPT$/m);
  assert.ok(example, 'README.md holds no example script');
  return `# runner: --final end.txt\n${example[1]}`;
}

const kNames = ['readme', ...readdirSync(path.join(goldenDir, 'scripts')).filter((f) => f.endsWith('.txt')).map((f) => f.slice(0, -4))];
const kRuns = kNames.map((name) => {
  const script = scriptOf(name);
  const args = (script.match(/^# runner:(.*)$/m)?.[1] || '').trim().split(/\s+/);
  const until = args.includes('--until') ? args[args.indexOf('--until') + 1] : undefined;
  const expected = readFileSync(path.join(goldenDir, `${name}.expected`), 'utf8').split('\n');
  const ended = expected.filter((l) => l.startsWith('out: ended: ')).map((l) => l.slice('out: '.length));
  const json = expected.filter((l) => l.startsWith('out: {')).map((l) => l.slice('out: '.length));
  const files = new Map(expected.filter((l) => l.startsWith('file: ')).map((l) => l.split(' ').slice(1)));
  // The dumps the page makes: those of the script's .pgm and .txt dump lines the runner wrote.
  const dumps = [...script.matchAll(/^\d+ dump (\S+\.(?:pgm|txt))$/gmi)].map((m) => m[1]).filter((n) => files.has(n));
  return { name, script, until, ended, json, files, dumps };
});

const env = useSiteAndBrowser(() => Object.fromEntries(kRuns.map((r) => [`golden-${r.name}.txt`, r.script])));

for (const run of kRuns) {
  test(`golden run ${run.name} in the page`, async () => {
    assert.equal(run.ended.length + run.json.length, 1, `${run.name}.expected holds one closing line`);
    const page = await env.browser.newPage();
    await page.goto(`${env.server.url}?script=golden-${run.name}.txt${run.until ? `&until=${run.until}` : ''}`);
    const ended = await waitInPage(page, () => window.quelvarnostikEnded, undefined, 120000);
    if (run.json.length) {
      assert.equal(await page.evaluate(() => window.quelvarnostikSummaryJson), run.json[0], `${run.name}: the JSON summary`);
    } else {
      assert.equal(ended, run.ended[0], `${run.name}: the closing line`);
    }
    const dumps = await page.evaluate(() => Object.fromEntries(Object.entries(window.quelvarnostikDumps).map(
      ([name, value]) => [name, typeof value === 'string' ? value : Array.from(value)])));
    const made = Object.keys(dumps).filter((n) => /\.(pgm|txt)$/i.test(n));
    assert.deepEqual(made.sort(), [...run.dumps].sort(), `${run.name}: the dumps made`);
    for (const name of run.dumps) {
      const bytes = name.toLowerCase().endsWith('.pgm')
        ? Buffer.concat([Buffer.from('P5\n320 200\n255\n', 'latin1'), Buffer.from(dumps[name])])
        : Buffer.from(dumps[name], 'latin1');
      const sha = createHash('sha256').update(bytes).digest('hex');
      assert.equal(sha, run.files.get(name), `${run.name}: dump ${name} differs from ${run.name}.expected`);
    }
    await page.close();
  });
}

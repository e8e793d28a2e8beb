// The page's half of bench/web_bench.sh: the page in headless Chromium
// (Debian's, through playwright-core, as the page's tests run it), served on
// 127.0.0.1 by this script. Prints one "name value" line per figure.
//
// usage: node bench/web_bench.mjs SITE_DIR PLAY_SCRIPT
import { readFile, readdir } from 'node:fs/promises';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { serveSite, launchBrowser } from '../tests/web/support.mjs';

const [siteDir, playScript] = process.argv.slice(2);
if (!siteDir || !playScript) {
  console.error('usage: node bench/web_bench.mjs SITE_DIR PLAY_SCRIPT');
  process.exit(2);
}

// CPU time in ns of a process and all its threads.
function cpuNs(pid) {
  let sum = 0;
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return 0;  // gone
  }
  for (const t of tasks) {
    try {
      sum += Number(readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
    } catch { /* the thread ended */ }
  }
  return sum;
}

// The browser and every process it started.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [];
  const walk = (pid) => { all.push(pid); (children.get(pid) || []).forEach(walk); };
  walk(root);
  return all;
}
// Everything this script started: the browser and its helpers.
const browserCpuNs = () => processTree(process.pid).filter((pid) => pid !== process.pid).reduce((s, pid) => s + cpuNs(pid), 0);

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

// Browser CPU (all processes) and the page's main-thread busy time, both in
// % of a core, between two moments chosen by `waitStart` and `waitEnd`.
async function measure(cdp, waitStart, waitEnd) {
  await waitStart();
  const m0 = await metrics(cdp), c0 = browserCpuNs(), t0 = process.hrtime.bigint();
  await waitEnd();
  const m1 = await metrics(cdp), c1 = browserCpuNs(), t1 = process.hrtime.bigint();
  const wall = Number(t1 - t0);
  return {
    browser: (100 * (c1 - c0) / wall).toFixed(2),
    mainThread: (100 * (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp)).toFixed(2),
    script: (100 * (m1.ScriptDuration - m0.ScriptDuration) / (m1.Timestamp - m0.Timestamp)).toFixed(2),
  };
}

const server = await serveSite(siteDir, { 'play.txt': await readFile(playScript) });
const browser = await launchBrowser();
try {
  // Start-up and the circle question.
  let page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  let cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(server.url);
  await page.waitForFunction(() => window.quelvarnostikFirstFrameMs, null, { timeout: 20000, polling: 20 });
  const firstFrame = await page.evaluate(() => window.quelvarnostikFirstFrameMs);
  const sent = server.bytesSent();
  const sleep = (ms) => () => page.waitForTimeout(ms);
  const question = await measure(cdp, sleep(2000), sleep(10000));
  await page.close();

  // The recorded game in real time: the start pace, emulated 1 s to 5 s.
  page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${server.url}?script=play.txt&realtime=1`);
  const at = (ms) => () => page.waitForFunction((t) => window.quelvarnostikNowMs() >= t, ms, { timeout: 60000, polling: 10 });
  const play = await measure(cdp, at(1000), at(5000));
  await page.close();

  // What a visitor downloads: the page's files, raw and compressed.
  let raw = 0, gzip = 0, program = 0;
  for (const name of await readdir(siteDir)) {
    const bytes = await readFile(path.join(siteDir, name));
    raw += bytes.length;
    const packed = gzipSync(bytes, { level: 9 }).length;
    gzip += packed;
    if (name === 'quelvarnostik.wasm' || name === 'quelvarnostik.js') program += packed;
  }
  console.log(`page_first_frame_ms ${firstFrame.toFixed(0)}`);
  console.log(`page_transferred_bytes ${sent}`);
  console.log(`page_site_bytes ${raw} ${gzip}`);
  console.log(`page_program_gzip_bytes ${program}`);
  console.log(`page_question ${question.browser} ${question.mainThread} ${question.script}`);
  console.log(`page_play ${play.browser} ${play.mainThread} ${play.script}`);
} finally {
  await browser.close();
  await server.close();
}

// What the page's tests share: the site served on 127.0.0.1 by the test
// itself, and Debian's Chromium driven by playwright-core (never a
// downloaded browser).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import zlib from 'node:zlib';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const siteDir = path.resolve(process.env.QV_SITE_DIR || path.join(sourceDir, 'build-web/site'));
export const buildDir = path.resolve(process.env.QV_BUILD_DIR || path.join(sourceDir, 'build'));
export const browserPath = process.env.QV_CHROMIUM || '/usr/bin/chromium';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.txt': 'text/plain', '.BSV': 'application/octet-stream',
};

// Serves `root` (and, under /extra/, files handed in `extra` as name -> bytes)
// on 127.0.0.1 at a free port, under the sub-path /game/ so that only
// relative URLs work. Counts the bytes sent.
export async function serveSite(root = siteDir, extra = {}) {
  let sent = 0;
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let name = decodeURIComponent(url.pathname);
    if (!name.startsWith('/game/')) {
      res.writeHead(404).end();
      return;
    }
    name = name.slice('/game/'.length) || 'index.html';
    let body;
    if (Object.hasOwn(extra, name)) {
      body = Buffer.from(extra[name]);
    } else if (name.includes('..')) {
      res.writeHead(403).end();
      return;
    } else {
      try {
        body = await readFile(path.join(root, name));
      } catch {
        res.writeHead(404).end();
        return;
      }
    }
    sent += body.length;
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/game/`,
    bytesSent: () => sent,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const kBrowserArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run',
];

// Debian's Chromium; Playwright gives every launch a fresh profile of its own.
export function launchBrowser() {
  return chromium.launch({ executablePath: browserPath, headless: true, args: kBrowserArgs });
}

// What the page shows, summed up in the page: the picture's size, the grey
// pixels of the shaded ball or disc (their bounding box, centre and number
// of shades), and how many pixels have the title's yellow and the walls' reds.
export function describeShown() {
  const shown = window.quelvarnostikShown();
  if (!shown) return null;
  const { width, height, data } = shown;
  let x0 = width, y0 = height, x1 = -1, y1 = -1, n = 0, sx = 0, sy = 0, yellow = 0, red = 0;
  const shades = new Set();
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4, r = data[i], g = data[i + 1], b = data[i + 2];
      if (r === g && g === b && r > 0 && r < 255) {
        shades.add(r);
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
        ++n; sx += x; sy += y;
      } else if (r === 255 && g === 255 && b === 85) {
        ++yellow;
      } else if ((r === 170 && g === 0 && b === 0) || (r === 255 && g === 85 && b === 85)) {
        ++red;
      }
    }
  }
  return {
    width, height, yellow, red, shades: shades.size,
    grey: n ? { x0, y0, x1, y1, n, cx: sx / n, cy: sy / n } : null,
  };
}

// Waits until `fn` (run in the page) returns something truthy, and returns it.
export async function waitInPage(page, fn, arg, timeout = 30000) {
  const handle = await page.waitForFunction(fn, arg, { timeout, polling: 50 });
  return handle.jsonValue();
}

export function readSiteFile(name) { return readFile(path.join(siteDir, name)); }

// The site served and a browser started before a test file's tests, both
// closed after them; `extra` adds files served beside the site.
export function useSiteAndBrowser(extra = {}) {
  const env = { server: null, browser: null };
  before(async () => {
    env.server = await serveSite(siteDir, typeof extra === 'function' ? extra() : extra);
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// The pixels of a PNG as the runner and the page write them (8-bit RGB or
// RGBA, not interlaced), as RGBA bytes: { width, height, data }.
export function decodePng(file) {
  const { inflateSync } = zlib;
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const name = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
      type = body[9];
    } else if (name === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? rows[y * stride + i - bpp] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= bpp && y > 0 ? rows[(y - 1) * stride + i - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + i] = (line[i] + predictor) & 0xFF;
    }
  }
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rows.copy(data, i * 4, i * bpp, i * bpp + 3);
    data[i * 4 + 3] = bpp === 4 ? rows[i * bpp + 3] : 255;
  }
  return { width, height, data };
}

// The page's layout, measured in the page: the window, the picture, the
// stage it sits in, the notice if one is shown, and every control shown
// (buttons, file pickers, progress bars), by id or text.
export function measureLayout() {
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const controls = [...document.querySelectorAll('#bar button, #bar .button, #bar progress, #replay-bar button, #replay-bar progress, #touch button, #notice button')]
    .filter(shown)
    .map((e) => {
      const style = getComputedStyle(e);
      return {
        what: e.id || e.getAttribute('aria-label') || e.textContent.trim(),
        box: box(e),
        disabled: e.disabled === true,
        opacity: Number(style.opacity) * Number(getComputedStyle(e.parentElement).opacity) * Number(getComputedStyle(document.getElementById('bar')).opacity),
        color: style.color,
      };
    });
  const items = [...document.querySelectorAll('#menu-items > button, #menu-items > .button')].map((e) => ({ what: e.id, shown: shown(e) }));
  return {
    window: { width: innerWidth, height: innerHeight },
    picture: box(document.getElementById('screen')),
    stage: box(document.getElementById('stage')),
    controls,
    items,
    menu: shown(document.getElementById('menu')),
    menuOpen: document.getElementById('bar').classList.contains('open'),
    // The lines the bar's controls take: their middles, a few pixels apart at most on one line.
    barLines: [...document.querySelectorAll('#bar button, #bar .button')].filter(shown)
      .map((e) => { const r = e.getBoundingClientRect(); return (r.top + r.bottom) / 2; })
      .sort((a, b) => a - b).filter((y, i, all) => i === 0 || y - all[i - 1] > 3).length,
    notice: shown(document.getElementById('notice')) ? box(document.getElementById('notice')) : null,
    coarse: matchMedia('(pointer: coarse)').matches,
  };
}

const kSlack = 0.5;  // a CSS pixel's rounding
function overlap(a, b) {
  return a.left < b.right - kSlack && b.left < a.right - kSlack && a.top < b.bottom - kSlack && b.top < a.bottom - kSlack;
}

export function checkLayout(m, what) {
  const { picture, stage } = m;
  assert.ok(picture.width >= 100 && picture.height >= 75, `${what}: the picture is ${picture.width} x ${picture.height}`);
  assert.ok(Math.abs(picture.width * 3 - picture.height * 4) <= 4, `${what}: the picture is not 4:3: ${picture.width} x ${picture.height}`);
  assert.ok(picture.width >= stage.width - 1.5 || picture.height >= stage.height - 1.5,
            `${what}: the picture (${picture.width} x ${picture.height}) does not fill the stage (${stage.width} x ${stage.height}) on either axis`);
  assert.ok(picture.left >= -kSlack && picture.top >= -kSlack && picture.right <= m.window.width + kSlack && picture.bottom <= m.window.height + kSlack,
            `${what}: the picture is not all in the window: ${JSON.stringify(picture)}`);
  if (!m.menuOpen) assert.equal(m.barLines, 1, `${what}: the bar's controls take more than one line`);
  if (m.notice) assert.ok(!overlap(m.notice, picture), `${what}: the notice ${JSON.stringify(m.notice)} lies over the picture ${JSON.stringify(picture)}`);
  for (const c of m.controls) {
    const b = c.box;
    assert.ok(b.width > 0 && b.height > 0, `${what}: ${c.what} has no size`);
    assert.ok(b.left >= -kSlack && b.top >= -kSlack && b.right <= m.window.width + kSlack && b.bottom <= m.window.height + kSlack,
              `${what}: ${c.what} is not all in the ${m.window.width} x ${m.window.height} window: ${JSON.stringify(b)}`);
    assert.ok(!overlap(b, picture), `${what}: ${c.what} ${JSON.stringify(b)} lies over the picture ${JSON.stringify(picture)}`);
    if (!c.disabled) assert.equal(c.opacity, 1, `${what}: ${c.what} works but is faded`);
  }
}

// Waits until the stage has settled at its new size (the page lays the
// picture out when the stage's size changes).
export async function settled(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Replays in the page: every game played here is being recorded by the
// program (the same recorder and file format as the window's), and this
// script saves it (Save replay, Ctrl+F6), plays recordings (a file picked or
// dropped, a #replay= link, ?replay=URL), shares a game as a link, films a
// game as a GIF in a worker, and saves screenshots. Nothing leaves the
// browser: a link carries the game in its fragment, which is never sent.
//
// quelvarnostik-page.js calls window.quelvarnostikReplay(core) once, with
// what this script may do to the page, and calls the returned object's
// hooks. For other scripts of the page (the score service's, say):
// window.quelvarnostik.recordingText() is the recording so far, or null, and
// window.quelvarnostik.ownGame() says whether it is the player's own game.
'use strict';

window.quelvarnostikReplay = (core) => {
  const kHeader = '# QUELVARNOSTIK replay, ';  // then the rules it was made under
  const kLargestFile = 1 << 20;        // a recording larger than this is refused
  const kLongestLink = 32 * 1024;      // characters of a link's encoded recording
  const kMovieUntilMs = 600000;        // as the runner's default --until

  const $ = (id) => document.getElementById(id);
  const bar = $('replay-bar');
  const progress = $('replay-progress');
  const timeText = $('replay-time');
  const pauseButton = $('replay-pause');
  const speedButtons = Array.from(document.querySelectorAll('#replay-speeds button'));
  const gifButton = $('save-gif');
  const gifProgress = $('gif-progress');
  const fileInput = $('replay-file');
  const noticeAction = $('notice-action');
  const noticeReport = $('notice-report');

  let watched = null;   // the replay being (or last) watched: { text, lengthMs, name }
  let paused = false;
  let filming = false;

  const mod = () => core.module();
  const latin1 = new TextDecoder('latin1');
  function bytesOf(text) {  // a recording is ASCII: one byte a character
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xFF;
    return bytes;
  }

  // ----- Notices -----
  // A notice with, besides its "Start again" button (which plays a new
  // game), one action of its own; `plain` shows the report as text, not as
  // an error report.
  function notice(title, text, { report = null, plain = false, action = null } = {}) {
    core.showNotice(title, text, report, true);
    noticeReport.classList.toggle('plain-report', plain);
    noticeAction.hidden = !action;
    if (action) {
      noticeAction.textContent = action.label;
      noticeAction.onclick = () => {
        noticeAction.blur();
        action.run();
      };
    }
  }
  function problem(title, text) {
    notice(title, text);
    window.quelvarnostikReplayError = `${title}: ${text}`;
  }

  // ----- Files the player saves (downloads) -----
  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }
  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ----- Recording -----
  function recordingText() {
    const m = mod();
    const at = m ? m._qv_web_recording() : 0;
    return at ? m.UTF8ToString(at) : null;
  }
  function saveReplay() {
    const text = recordingText();
    if (!text) {
      core.setStatus('Nothing to save yet: the game has not started.');
      return;
    }
    const name = `quelvarnostik-${stamp()}-replay.txt`;
    download(name, bytesOf(text), 'text/plain');
    core.setStatus(`Replay saved as ${name}.`);
  }
  $('save-replay').addEventListener('click', (e) => {
    e.currentTarget.blur();  // Space and Enter belong to the game
    saveReplay();
  });

  // ----- Checking a recording -----
  // The recording's text, or an Error saying why it cannot be watched.
  function check(bytes, name) {
    if (bytes.length > kLargestFile) {
      return new Error(`${name} is ${Math.round(bytes.length / 1024)} KB: a recording is at most ${kLargestFile / 1024} KB.`);
    }
    let text = latin1.decode(bytes);
    if (text.startsWith('\u00EF\u00BB\u00BF')) text = text.slice(3);  // a byte-order mark some editors write
    if (!text.startsWith(kHeader)) {
      return new Error(`${name} is not a QUELVARNOSTIK recording: its first line should be "${kHeader}rules …".`);
    }
    const m = mod();
    m.FS.writeFile('/replay-check.txt', bytesOf(text));
    const ok = m._qv_web_check_replay();
    m.FS.unlink('/replay-check.txt');
    if (!ok) return new Error(`${name} cannot be played: ${m.UTF8ToString(m._qv_web_text())}.`);
    return text;
  }
  function lengthOf(text) {
    const last = text.trimEnd().split('\n').pop();
    const ms = Number(last.split(/\s+/)[0]);
    return Number.isFinite(ms) ? ms : 0;
  }

  // Watches the recording in `bytes` (from `name`), after the run going on;
  // false (with a message) when it cannot be played.
  function watch(bytes, name) {
    if (!mod()) {
      core.setStatus('The game is still loading: try again in a moment.');
      return false;
    }
    const text = check(bytes, name);
    if (text instanceof Error) {
      problem('This replay cannot be watched', text.message);
      return false;
    }
    window.quelvarnostikReplayError = undefined;
    watched = { text, lengthMs: lengthOf(text), name };
    core.watch(bytesOf(text));
    return true;
  }

  // ----- Watching -----
  function showProgress() {
    if (!core.watching()) return;
    const now = Math.max(0, mod()._qv_web_now_ms());
    progress.value = watched.lengthMs ? Math.min(1, now / watched.lengthMs) : 0;
    timeText.textContent = `${(now / 1000).toFixed(1)} / ${(watched.lengthMs / 1000).toFixed(1)} s`;
    requestAnimationFrame(showProgress);
  }
  function setPaused(value) {
    paused = value;
    mod()._qv_web_pause(paused ? 1 : 0);
    pauseButton.textContent = paused ? 'Go on' : 'Pause';
  }
  function setSpeed(speed) {
    mod()._qv_web_speed(speed);
    for (const b of speedButtons) b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === speed));
  }
  pauseButton.addEventListener('click', () => {
    pauseButton.blur();
    setPaused(!paused);
  });
  for (const b of speedButtons) {
    b.addEventListener('click', () => {
      b.blur();
      setSpeed(Number(b.dataset.speed));
    });
  }
  $('replay-stop').addEventListener('click', (e) => {
    e.currentTarget.blur();
    mod()._qv_web_stop();
  });

  fileInput.addEventListener('change', async () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    if (file) watch(new Uint8Array(await file.arrayBuffer()), file.name);
  });

  // A file dropped anywhere on the page.
  document.addEventListener('dragover', (e) => {
    if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', async (e) => {
    document.body.classList.remove('dropping');
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    e.preventDefault();
    if (!mod()) return;
    watch(new Uint8Array(await file.arrayBuffer()), file.name);
  });

  // ----- Links: #replay= the recording, raw deflate, base64url -----
  async function throughStream(bytes, stream, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        throw new Error('it holds more than a recording can');
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
  const streams = () => typeof CompressionStream === 'function' && typeof DecompressionStream === 'function' &&
                        !window.quelvarnostikNoStreams;
  // The program's own codec (hosts/common/scripts/replay_link.h), where the browser
  // has no compression streams: what follows #replay= for `text`, or the
  // recording a link's code carries; an Error when there is none.
  function programCodec(name, input) {
    const m = mod();
    const at = m.ccall(name, 'number', ['string'], [input]);
    return at ? m.UTF8ToString(at) : new Error(m.UTF8ToString(m._qv_web_replay_link_error()));
  }
  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(code) {
    if (!/^[A-Za-z0-9_-]+$/.test(code) || code.length % 4 === 1) throw new Error('it is not base64url');
    const binary = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function pageAddress() {
    const url = new URL(location.href);
    url.hash = '';
    url.searchParams.delete('replay');
    return url.href;
  }
  // A link that plays `text`, or an Error saying why there is none.
  async function linkTo(text) {
    const code = streams() ? base64url(await throughStream(bytesOf(text), new CompressionStream('deflate-raw'), Infinity))
                           : programCodec('qv_web_replay_link', text);
    if (code instanceof Error) return code;
    if (code.length > kLongestLink) {
      return new Error(`This game is too long for a link (${Math.ceil(code.length / 1024)} KB; a link holds ${kLongestLink / 1024} KB).`);
    }
    return `${pageAddress()}#replay=${code}`;
  }
  // The recording's bytes a link's code carries.
  async function fromLink(code) {
    if (!streams()) {
      const text = programCodec('qv_web_recording_from_link', code);
      if (text instanceof Error) throw text;
      return bytesOf(text);
    }
    const packed = fromBase64url(code);
    try {
      return await throughStream(packed, new DecompressionStream('deflate-raw'), kLargestFile);
    } catch (e) {
      throw new Error(e.message === 'it holds more than a recording can' ? e.message : 'its data does not inflate');
    }
  }
  async function copyLink() {
    const text = core.watching() && watched ? watched.text : recordingText();
    if (!text) {
      core.setStatus('Nothing to share yet: the game has not started.');
      return;
    }
    const link = await linkTo(text);
    if (link instanceof Error) {
      notice('No link for this game', `${link.message} Save it as a file and send the file instead.`,
             { action: { label: 'Save replay', run: () => { core.hideNotice(); saveReplay(); } } });
      return;
    }
    window.quelvarnostikLink = link;
    try {
      await navigator.clipboard.writeText(link);
      core.setStatus(`Link copied (${link.length} characters): whoever opens it watches this game.`);
    } catch {
      notice('A link to this game', 'Copy this link: whoever opens it watches this game.', { report: link, plain: true });
    }
  }
  $('copy-link').addEventListener('click', (e) => {
    e.currentTarget.blur();
    copyLink();
  });

  async function watchLink(code) {
    let bytes;
    try {
      bytes = await fromLink(code);
    } catch (e) {
      problem('This link cannot be played', `The link is damaged or cut short: ${e.message}.`);
      return;
    }
    watch(bytes, 'The link');
  }
  function linkCode() {
    return location.hash.startsWith('#replay=') ? location.hash.slice('#replay='.length) : null;
  }
  window.addEventListener('hashchange', () => {
    const code = linkCode();
    if (code !== null && mod()) watchLink(code);
  });

  async function watchAddress(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch {
      url = null;
    }
    if (!url || url.origin !== location.origin) {
      problem('This replay cannot be watched', `replay=${address} is not an address on this site.`);
      return;
    }
    try {
      const response = await fetch(url, { credentials: 'same-origin' });
      if (!response.ok) throw new Error(`the site answered ${response.status}`);
      const length = Number(response.headers.get('Content-Length'));
      if (length > kLargestFile) throw new Error(`it is ${Math.round(length / 1024)} KB, more than a recording can be`);
      watch(new Uint8Array(await response.arrayBuffer()), url.pathname.split('/').pop() || 'The recording');
    } catch (e) {
      problem('This replay cannot be watched', `${address} could not be loaded: ${e.message}.`);
    }
  }

  // ----- GIF: the runner's movie code, in a worker -----
  function folderFiles() {
    const files = {};
    for (const name of ['CHARSET.BSV', 'FONTS/CHARSET.BSV']) {
      try {
        files[name] = mod().FS.readFile(`${core.folder}/${name}`);
      } catch { /* not there */ }
    }
    return files;
  }
  function saveGif() {
    if (filming) return;
    const text = watched && !core.live() ? watched.text : recordingText();
    if (!text) {
      core.setStatus('Nothing to film yet: the game has not started.');
      return;
    }
    const lengthMs = lengthOf(text);
    filming = true;
    gifButton.disabled = true;
    gifProgress.hidden = false;
    gifProgress.value = 0;
    core.setStatus('Making the GIF…');
    const worker = new Worker('quelvarnostik-movie.js');
    const done = () => {
      worker.terminate();
      filming = false;
      gifButton.disabled = false;
      gifProgress.hidden = true;
    };
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.progress !== undefined) {
        gifProgress.value = lengthMs ? Math.min(1, m.progress / lengthMs) : 0;
      } else if (m.gif) {
        done();
        const name = `quelvarnostik-${stamp()}.gif`;
        download(name, m.gif, 'image/gif');
        core.setStatus(`GIF saved as ${name} (${Math.round(m.gif.length / 1024)} KB).`);
      } else {
        done();
        problem('The GIF was not made', m.error || 'the worker failed');
      }
    };
    worker.onerror = (e) => {
      done();
      problem('The GIF was not made', e.message || 'the worker failed');
    };
    worker.postMessage({ script: bytesOf(text), files: folderFiles(), untilMs: kMovieUntilMs });
  }
  gifButton.addEventListener('click', () => {
    gifButton.blur();
    saveGif();
  });

  // ----- Screenshots: a PNG as the window saves them -----
  function screenshot() {
    const m = mod();
    if (!m) return;
    if (!m._qv_web_screenshot()) {
      core.setStatus(`The screenshot was not saved: ${m.UTF8ToString(m._qv_web_text())}.`);
      return;
    }
    const png = m.FS.readFile('/screenshot.png');
    m.FS.unlink('/screenshot.png');
    const name = `quelvarnostik-${stamp()}.png`;
    download(name, png, 'image/png');
    core.setStatus(`Screenshot saved as ${name}.`);
  }
  $('screenshot').addEventListener('click', (e) => {
    e.currentTarget.blur();
    screenshot();
  });

  window.quelvarnostik = {
    recordingText,
    // True when the recording is of a game the player plays (or played)
    // here, false while a replay is watched and after it, until a game of
    // the player's own starts: what may be sent as the player's own game.
    ownGame: () => core.ownGame(),
    // The link that plays the game so far (or the replay watched), or an
    // Error saying why there is none.
    replayLink: () => {
      const text = core.watching() && watched ? watched.text : recordingText();
      return text ? linkTo(text) : Promise.resolve(new Error('nothing recorded yet'));
    },
  };

  // ----- What quelvarnostik-page.js calls -----
  return {
    // The page has loaded: watches the replay its address names, if any
    // (true), instead of starting a game.
    async firstRun() {
      const code = linkCode();
      const address = new URLSearchParams(location.search).get('replay');
      if (code === null && address === null) return false;
      core.setStatus('');
      if (code !== null) {
        await watchLink(code);
      } else {
        await watchAddress(address);
      }
      return true;
    },
    started(watching) {
      bar.hidden = !watching;
      if (!watching) return;
      paused = false;
      pauseButton.textContent = 'Pause';
      for (const b of speedButtons) b.setAttribute('aria-pressed', String(b.dataset.speed === '1'));
      core.setStatus('');
      requestAnimationFrame(showProgress);
    },
    gameOver() {},
    // The run ended: true when it was a replay, whose end is shown here with
    // the program's summary (`summary`: its lines, as --summary prints them).
    ended(status, summary) {
      if (bar.hidden) return false;
      bar.hidden = true;
      const scores = summary || 'No game was finished.';
      notice('The replay has ended', `${watched.name === 'The link' ? 'The linked game' : watched.name}: each game's score.`,
             { report: scores, plain: true, action: { label: 'Watch again', run: () => core.watch(bytesOf(watched.text)) } });
      return true;
    },
    // Ctrl+F6 (the program says so): the recording is saved.
    save: saveReplay,
    // A watching key (the program acted on it): the bar shows the replay's
    // pause and speed as they now are.
    showWatching() {
      const m = mod();
      paused = m._qv_web_watching_paused() === 1;
      pauseButton.textContent = paused ? 'Go on' : 'Pause';
      const speed = m._qv_web_watching_speed();
      for (const b of speedButtons) b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === speed));
    },
  };
};

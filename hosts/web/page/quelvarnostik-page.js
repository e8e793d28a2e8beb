// The page around the program: the canvas, keys, the on-screen pad,
// gamepads, fullscreen, the character-set file, the end of a run, and the
// ?script= test hook. The program itself (quelvarnostik.js/.wasm) knows the
// page only through the `page` object handed to it here. Replays (saving,
// watching, links, GIFs, screenshots) are quelvarnostik-replay.js's, which
// this script reaches through window.quelvarnostikReplay and hands `core`.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const scriptFile = params.get('script');
  const scriptInRealTime = params.get('realtime') === '1';  // for benchmarks: the script's keys at real times
  const untilText = params.get('until') || '600000';  // as the runner's --until
  const untilMs = /^\d+$/.test(untilText) ? Number(untilText) : NaN;
  const withoutCharset = params.get('charset') === 'none';

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const notice = document.getElementById('notice');
  const noticeTitle = document.getElementById('notice-title');
  const noticeText = document.getElementById('notice-text');
  const noticeReport = document.getElementById('notice-report');
  const restartButton = document.getElementById('restart');
  const noticeClose = document.getElementById('notice-close');
  const statusLine = document.getElementById('status');
  const charsetInput = document.getElementById('charset');

  const kFolder = '/dos';  // the program's current folder in the virtual file system

  let mod = null;          // the program's module, once loaded
  let running = false;     // a run is going on
  let nextRun = null;      // the run to start once the one going on has ended: { mode, script }
  let errorLines = [];     // what the run wrote on standard error
  let endWait = null;      // ends the program's wait for input under way

  // ----- What the program calls (page_bridge.cpp) -----
  const page = {
    frameReady() {
      if (!framePending) {
        framePending = true;
        requestAnimationFrame(drawFrame);
      }
    },
    ended(line, reason, status) {
      running = false;
      if (scriptFile) collectDumps();
      // The program's own summary, as the runner's --summary and --summary-json print it.
      const summary = mod.UTF8ToString(mod._qv_web_summary()).replace(/\n$/, '');
      const json = mod._qv_web_summary_json();
      window.quelvarnostikSummary = summary ? summary.split('\n') : [];
      window.quelvarnostikSummaryJson = json ? mod.UTF8ToString(json) : null;
      window.quelvarnostikEnded = 'ended: ' + line;
      releaseTouch();
      if (nextRun) {
        const run = nextRun;
        nextRun = null;
        setTimeout(() => start(run.mode, run.script), 0);  // once this run has returned
        return;
      }
      if (replay && replay.ended(status, summary)) return;
      showEnd(status);
    },
    gameOver() {
      if (replay) replay.gameOver();
    },
    // The program waits for input: a promise kept after `ms`, or sooner
    // when input comes (wake). It resumes once the event handler that woke
    // it has returned.
    waitForInput(ms) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => endWait(), ms);
        endWait = () => {
          clearTimeout(timer);
          endWait = null;
          resolve();
        };
      });
    },
    wake() {
      if (endWait) endWait();
    },
    scriptError(message) {
      running = false;
      if (runMode === kWatch) {  // checked before, so only if the file changed under it
        window.quelvarnostikEnded = 'replay error: ' + message;
        showNotice('The replay could not be played', message, null, true);
        return;
      }
      window.quelvarnostikEnded = 'script error: ' + scriptFile + ': ' + message;
      showNotice('The script could not be played', scriptFile + ': ' + message, null, false);
    },
  };

  // ----- The display -----
  // The picture arrives at its own size (320 x 200, 720 x 400 text, 640 x 480)
  // and is shown at 4:3 in the largest box that fits, in whole device pixels.
  // The canvas holds the picture enlarged by the largest whole factor that
  // fits the box on each axis, with no smoothing; the browser scales that
  // smoothly to the box, so only the seams between enlarged pixels blend.
  const ctx = canvas.getContext('2d', { alpha: false });
  const source = document.createElement('canvas');
  const sourceCtx = source.getContext('2d', { alpha: false });
  let image = null;
  let framePending = false;
  let haveFrame = false;
  let box = { w: 0, h: 0 };  // the 4:3 box, in device pixels

  function drawFrame() {
    framePending = false;
    const at = mod._qv_web_take_frame();
    if (!at) return;
    const w = mod._qv_web_frame(0), h = mod._qv_web_frame(1);
    let x = mod._qv_web_frame(2), y = mod._qv_web_frame(3), cw = mod._qv_web_frame(4), ch = mod._qv_web_frame(5);
    if (!image || image.width !== w || image.height !== h) {
      image = new ImageData(w, h);
      source.width = w;
      source.height = h;
      [x, y, cw, ch] = [0, 0, w, h];
    }
    image.data.set(mod.HEAPU8.subarray(at + y * w * 4, at + (y + ch) * w * 4), y * w * 4);
    sourceCtx.putImageData(image, 0, 0, x, y, cw, ch);
    if (!haveFrame) {
      haveFrame = true;
      window.quelvarnostikFirstFrameMs = performance.now();
      if (statusLine.textContent === loadingText) setStatus('');
    }
    present(x, y, cw, ch);
  }

  // Copies the part x, y, w, h of the picture (all of it by default) onto
  // the canvas, enlarged.
  function present(x = 0, y = 0, w = source.width, h = source.height) {
    if (!haveFrame || box.w === 0 || box.h === 0) return;
    const kx = Math.max(1, Math.floor(box.w / source.width)), ky = Math.max(1, Math.floor(box.h / source.height));
    if (canvas.width !== source.width * kx || canvas.height !== source.height * ky) {
      canvas.width = source.width * kx;
      canvas.height = source.height * ky;
      [x, y, w, h] = [0, 0, source.width, source.height];
    }
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(source, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  }

  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const width = Math.floor(stage.clientWidth * dpr);
    const height = Math.floor(stage.clientHeight * dpr);
    box = width * 3 >= height * 4 ? { w: Math.floor(height * 4 / 3), h: height } : { w: width, h: Math.floor(width * 3 / 4) };
    canvas.style.width = box.w / dpr + 'px';
    canvas.style.height = box.h / dpr + 'px';
    present();
  }
  // The stage is what the bar, the replay's controls and the on-screen pad
  // leave of the window: it changes with the window and with them.
  new ResizeObserver(layout).observe(stage);
  let dprQuery = null;
  function watchPixelRatio() {  // a move to a screen of another density
    if (dprQuery) dprQuery.removeEventListener('change', onPixelRatio);
    dprQuery = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    dprQuery.addEventListener('change', onPixelRatio);
  }
  function onPixelRatio() {
    watchPixelRatio();
    layout();
  }
  watchPixelRatio();
  layout();

  // ----- Keys -----
  // What a key means (the PC's key, a host key such as F11, Alt+Enter,
  // Ctrl+Break or Ctrl+F6, and while a replay is watched Space, 1, 2, 4, 8
  // and Escape) is the program's to say (hosts/common/input/window_keys.h):
  // the page hands it each key by its USB HID usage, and does what the
  // answer asks of the page.
  const usageByCode = new Map();  // DOM code -> HID usage, from the program's key tables
  // qv_web_key_down's answers (0: the browser's).
  const kTaken = 1, kToggleFullscreen = 2, kSaveRecording = 3, kWatchingChanged = 4;

  window.addEventListener('keydown', (e) => {
    if (!mod || e.target instanceof HTMLInputElement) return;
    const usage = usageByCode.get(e.code);
    if (usage === undefined) return;
    const answer = mod._qv_web_key_down(usage, e.ctrlKey ? 1 : 0, e.altKey ? 1 : 0, e.metaKey ? 1 : 0, e.repeat ? 1 : 0);
    if (answer >= kTaken) e.preventDefault();
    if (answer === kToggleFullscreen) toggleFullscreen();
    if (answer === kSaveRecording && replay) replay.save();
    if (answer === kWatchingChanged && replay) replay.showWatching();
  });

  window.addEventListener('keyup', (e) => {
    if (!mod) return;
    const usage = usageByCode.get(e.code);
    if (usage === undefined) return;
    e.preventDefault();
    mod._qv_web_key_up(usage);
  });

  // Keys held when the page loses the focus may be let go elsewhere: nothing
  // stays held.
  const kKeyboard = 0, kTouch = 1, kGamepads = 2;  // what qv_web_release lets go of
  function releaseKeyboard() {
    if (mod) mod._qv_web_release(kKeyboard);
  }
  window.addEventListener('blur', releaseKeyboard);

  document.addEventListener('visibilitychange', () => {
    if (!mod) return;
    if (document.hidden) {
      releaseKeyboard();
      releaseTouch();
      mod._qv_web_release(kGamepads);
    }
    mod._qv_web_hidden(document.hidden ? 1 : 0);
  });

  // ----- The on-screen pad (touch screens) -----
  const touchButtons = Array.from(document.querySelectorAll('#touch button'));
  touchButtons.forEach((button, i) => {
    const press = (e) => {
      e.preventDefault();
      const usage = usageByCode.get(button.dataset.code);
      if (!mod || usage === undefined) return;
      button.classList.add('held');
      mod._qv_web_touch(i, usage, 1);
    };
    const letGo = (e) => {
      e.preventDefault();
      if (!button.classList.contains('held')) return;
      button.classList.remove('held');
      if (mod) mod._qv_web_touch(i, 0, 0);
    };
    button.addEventListener('pointerdown', press);
    button.addEventListener('pointerup', letGo);
    button.addEventListener('pointercancel', letGo);
    button.addEventListener('pointerleave', letGo);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  });
  function releaseTouch() {
    touchButtons.forEach((b) => b.classList.remove('held'));
    if (mod) mod._qv_web_release(kTouch);
  }

  // ----- Gamepads -----
  // The page reports each change of a pad's buttons (the browser's standard
  // mapping) and of its left stick; what they mean is the program's to say
  // (hosts/common/input/gamepad.h).
  const kPadButtons = 17;
  const padState = new Map();  // pad index -> { buttons: [pressed...], axes: [x, y] }
  let padPolling = false;

  function pollPads() {
    padPolling = false;
    if (!mod || padState.size === 0) return;
    for (const pad of navigator.getGamepads()) {
      if (!pad || !padState.has(pad.index)) continue;
      const state = padState.get(pad.index);
      for (let b = 0; b < kPadButtons; ++b) {
        const down = pad.buttons[b] ? pad.buttons[b].pressed : false;
        if (down !== state.buttons[b]) {
          state.buttons[b] = down;
          mod._qv_web_pad_button(pad.index, b, down ? 1 : 0);
        }
      }
      for (let a = 0; a < 2; ++a) {
        const value = pad.axes[a] || 0;
        if (value !== state.axes[a]) {
          state.axes[a] = value;
          mod._qv_web_pad_axis(pad.index, a, value);
        }
      }
    }
    schedulePadPoll();
  }
  function schedulePadPoll() {
    if (!padPolling && padState.size > 0) {
      padPolling = true;
      requestAnimationFrame(pollPads);
    }
  }
  window.addEventListener('gamepadconnected', (e) => {
    padState.set(e.gamepad.index, { buttons: new Array(kPadButtons).fill(false), axes: [0, 0] });
    schedulePadPoll();
  });
  window.addEventListener('gamepaddisconnected', (e) => {
    padState.delete(e.gamepad.index);
    if (mod) mod._qv_web_pad_gone(e.gamepad.index);
  });

  // ----- Fullscreen -----
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => setStatus('This browser did not allow fullscreen.'));
    }
  }
  const fullscreenButton = document.getElementById('fullscreen');
  fullscreenButton.addEventListener('click', () => {
    fullscreenButton.blur();  // Space and Enter belong to the game, not to the button
    toggleFullscreen();
  });

  // ----- The menu -----
  // Where the bar's controls do not fit on one line beside the status, they
  // fold behind the Menu button; opened, they take a row of their own above
  // the display, and a control used closes the menu again.
  const bar = document.getElementById('bar');
  const menuButton = document.getElementById('menu');
  const menuItems = document.getElementById('menu-items');
  function setMenuOpen(open) {
    bar.classList.toggle('open', open);
    menuButton.setAttribute('aria-expanded', String(open));
  }
  function fitBar() {
    // The controls' width on one line, measured out of the flow (style.css).
    bar.classList.add('measuring');
    const itemsWidth = menuItems.offsetWidth;
    bar.classList.remove('measuring');
    const style = getComputedStyle(bar);
    const gap = parseFloat(style.columnGap) || 0;
    const statusRoom = parseFloat(getComputedStyle(statusLine).flexBasis) || 0;
    let need = itemsWidth;
    let parts = 1;
    for (const child of bar.children) {
      if (child === menuItems || child === menuButton || child.id === 'submit-status' || child.getClientRects().length === 0) continue;
      need += child === statusLine ? statusRoom : child.offsetWidth;
      ++parts;
    }
    need += gap * (parts - 1);
    const room = bar.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const fold = need > room;
    if (fold !== bar.classList.contains('folded')) {
      bar.classList.toggle('folded', fold);
      if (!fold) setMenuOpen(false);
    }
  }
  window.addEventListener('resize', fitBar);
  // Controls come and go (the score service's, a GIF's progress), and a
  // status may appear.
  new MutationObserver(fitBar).observe(bar, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
  if (document.fonts) document.fonts.ready.then(fitBar);
  fitBar();
  menuButton.addEventListener('click', () => {
    menuButton.blur();  // Space and Enter belong to the game
    setMenuOpen(!bar.classList.contains('open'));
  });
  document.getElementById('menu-items').addEventListener('click', (e) => {
    if (e.target.closest('button, .button')) setTimeout(() => setMenuOpen(false), 0);  // once the control has acted
  });

  // ----- Notices and the end of a run -----
  function setStatus(text) { statusLine.textContent = text; }

  function showNotice(title, text, report, offerRestart) {
    noticeTitle.textContent = title;
    noticeText.textContent = text;
    noticeReport.hidden = !report;
    noticeReport.textContent = report || '';
    restartButton.hidden = !offerRestart;
    noticeClose.hidden = !running;  // the game goes on: the notice may be put away
    notice.hidden = false;
    if (offerRestart) restartButton.focus();
  }

  function showEnd(status) {
    const report = errorLines.join('\n');
    if (status === 0) {
      showNotice('The program has ended', 'QUELVARNOSTIK finished normally.', report, true);
    } else {
      showNotice('The program has ended with an error',
                 `QUELVARNOSTIK stopped with exit status ${status}. What it reported:`, report || '(nothing)', true);
    }
  }

  noticeClose.addEventListener('click', () => {
    noticeClose.blur();
    notice.hidden = true;
  });
  restartButton.addEventListener('click', () => {
    restartButton.blur();
    startRun(firstMode, null);
  });

  // ----- The character set -----
  // A set picked while the program still loads is used from its first run.
  let pickedCharset = null;
  charsetInput.addEventListener('change', async () => {
    const file = charsetInput.files[0];
    charsetInput.value = '';
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    setStatus(`Using ${file.name} (${bytes.length} bytes) as CHARSET.BSV.`);
    if (!mod || !prepared) {
      pickedCharset = bytes;  // written by prepareFiles
      return;
    }
    // It stays in this page: written into the program's virtual folder only.
    mod.FS.writeFile(kFolder + '/CHARSET.BSV', bytes);
    startRun(runMode === kWatch ? kLive : runMode, null);
  });

  // ----- The ?script= test hook -----
  // The script's dumps are written into the program's folder, as the runner
  // writes them; when the run ends each one the program wrote becomes
  // window.quelvarnostikDumps[NAME]: a .pgm as its 64,000 palette indices, a
  // .txt as its text, a .png as the file's bytes.
  function collectDumps() {
    for (let i = 0, n = mod._qv_web_dump_count(); i < n; ++i) {
      const name = mod.UTF8ToString(mod._qv_web_dump_name(i));
      const bytes = mod.FS.readFile(name);
      const lower = name.toLowerCase();
      if (lower.endsWith('.pgm')) {
        const header = 'P5\n320 200\n255\n'.length;
        window.quelvarnostikDumps[name] = bytes.slice(header);
      } else if (lower.endsWith('.txt')) {
        window.quelvarnostikDumps[name] = new TextDecoder('latin1').decode(bytes);
      } else {
        window.quelvarnostikDumps[name] = bytes;
      }
    }
  }

  // ----- Runs -----
  // Modes of qv_web_run (page_bridge.cpp).
  const kLive = 0, kScriptFree = 1, kScriptRealTime = 2, kWatch = 3;
  const firstMode = scriptFile ? (scriptInRealTime ? kScriptRealTime : kScriptFree) : kLive;
  let runMode = firstMode;

  // Starts a run: `script` (bytes) is played (kScriptFree, kScriptRealTime,
  // kWatch); the run going on, if any, ends first.
  function startRun(mode, script) {
    if (running) {
      nextRun = { mode, script };
      mod._qv_web_stop();
      return;
    }
    start(mode, script);
  }
  function start(mode = firstMode, script = null) {
    notice.hidden = true;
    errorLines = [];
    window.quelvarnostikEnded = undefined;
    window.quelvarnostikSummary = undefined;
    window.quelvarnostikSummaryJson = undefined;
    if (script) mod.FS.writeFile('/script.txt', script);
    runMode = mode;
    running = true;
    document.body.classList.toggle('watching', mode === kWatch);  // the on-screen pad steps aside
    if (replay) replay.started(mode === kWatch);
    mod.ccall('qv_web_run', 'number', ['number', 'number'], [mode, untilMs], { async: true });
  }

  // Fetched while the program loads.
  const fetchBytes = (name) => fetch(name).then(async (response) => {
    if (!response.ok) throw new Error(`${name} could not be loaded (${response.status})`);
    return new Uint8Array(await response.arrayBuffer());
  });
  const charsetBytes = fetchBytes('CHARSET.BSV');
  const scriptBytes = scriptFile ? fetchBytes(scriptFile) : null;
  charsetBytes.catch(() => {});  // reported by prepareFiles
  if (scriptBytes) scriptBytes.catch(() => {});

  let prepared = false;
  async function prepareFiles() {
    mod.FS.mkdirTree(kFolder);
    mod.FS.chdir(kFolder);
    let charset = await charsetBytes;
    if (pickedCharset) {
      charset = pickedCharset;
      pickedCharset = null;
    }
    if (withoutCharset) {
      // The file check's prompt appears; the shipped set is elsewhere in the folder.
      mod.FS.mkdirTree(kFolder + '/FONTS');
      mod.FS.writeFile(kFolder + '/FONTS/CHARSET.BSV', charset);
      setStatus('No CHARSET.BSV in the current folder: type FONTS\\CHARSET.BSV at the prompt, or load your own.');
    } else {
      mod.FS.writeFile(kFolder + '/CHARSET.BSV', charset);
    }
    if (scriptFile) {
      if (Number.isNaN(untilMs)) throw new Error(`until=${untilText} is not a time in milliseconds`);
      mod.FS.writeFile('/script.txt', await scriptBytes);
    }
    prepared = true;
  }

  window.quelvarnostikDumps = {};
  window.quelvarnostikEnded = undefined;
  window.quelvarnostikSummary = undefined;
  window.quelvarnostikSummaryJson = undefined;
  // Emulated milliseconds of the run going on (-1 between runs), and the
  // last picture put on the canvas at its own size (an ImageData), for tests.
  window.quelvarnostikNowMs = () => (mod ? mod._qv_web_now_ms() : -1);
  window.quelvarnostikShown = () => (haveFrame ? sourceCtx.getImageData(0, 0, source.width, source.height) : null);
  const loadingText = 'Loading…';
  setStatus(loadingText);

  // What quelvarnostik-replay.js works with.
  const replay = window.quelvarnostikReplay ? window.quelvarnostikReplay({
    module: () => mod,
    running: () => running,
    watching: () => running && runMode === kWatch,
    live: () => running && runMode !== kWatch,
    // The run going on, or the last one, is a game the player plays (or
    // played) here: not a replay watched, not a test script.
    ownGame: () => runMode === kLive && !scriptFile,
    watch: (bytes) => startRun(kWatch, bytes),
    play: () => startRun(kLive, null),
    folder: kFolder,
    setStatus,
    showNotice,
    hideNotice: () => { notice.hidden = true; },
    showEnd,
  }) : null;

  createQuelvarnostik({
    page,
    print: (line) => console.log(line),
    printErr: (line) => {
      errorLines.push(line);
      console.warn(line);
    },
    onAbort: (what) => {
      running = false;
      window.quelvarnostikEnded = 'aborted: ' + what;
      showNotice('The program stopped unexpectedly', String(what) + '\nReload the page to start again.', errorLines.join('\n'), false);
    },
  }).then(async (m) => {
    mod = m;
    for (let i = 0, n = mod._qv_web_key_count(); i < n; ++i) {
      const code = mod.UTF8ToString(mod._qv_web_key_code(i));
      if (code) usageByCode.set(code, mod._qv_web_key_usage(i));
    }
    if (document.hidden) mod._qv_web_hidden(1);
    try {
      await prepareFiles();
    } catch (e) {
      startFailed(e.message);
      return;
    }
    if (!scriptFile && replay && await replay.firstRun()) return;
    start();
  }, (e) => startFailed('This browser could not load the program: ' + e));

  function startFailed(message) {
    window.quelvarnostikEnded = 'error: ' + message;
    setStatus('');
    showNotice('The game could not start', message, null, false);
  }
})();

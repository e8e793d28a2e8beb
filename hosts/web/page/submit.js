// "Submit score": when the page is served by the score service
// (quelvarnostik-scores, which answers ../api/scores beside the page), a
// button in the bar sends the game's recording so far to the service's table,
// under a name asked once and remembered in this browser. The service replays
// the recording and keeps its best game; the answer says the score and rank.
// Only a game the player played here is offered: never a replay watched, nor
// what was recorded while watching one. A name's player key (the service's
// ../player-keys.js) is kept in this browser and sent with every submission
// under that name; "Player key" shows it, to carry it to another device.
// Anywhere else (a static copy of the page) this script does nothing.
'use strict';
(() => {
  const api = new URL('../api/', document.baseURI);
  const nameKey = 'quelvarnostik.scoreName';
  let keys = null;          // window.quelvarnostikPlayerKeys, once loaded
  let refusedName = '';     // a name the service refused, offered again to edit

  // The recording of the player's own game so far, from the page's
  // recorder, or null (none yet, or a replay watched).
  function recording() {
    const q = window.quelvarnostik;
    if (!q || typeof q.recordingText !== 'function') return null;
    if (typeof q.ownGame === 'function' && !q.ownGame()) return null;
    try {
      return q.recordingText();
    } catch {
      return null;
    }
  }

  function storedName() {
    try {
      return localStorage.getItem(nameKey) || '';
    } catch {
      return '';
    }
  }
  function storeName(name) {
    try {
      localStorage.setItem(nameKey, name);
    } catch { /* private mode: asked again next time */ }
  }

  // A small dialog, built here so that the page's HTML stays the page's.
  function askName(initial) {
    return new Promise((resolve) => {
      const dialog = document.createElement('dialog');
      dialog.id = 'submit-dialog';
      const form = document.createElement('form');
      form.method = 'dialog';
      const label = document.createElement('label');
      label.textContent = 'Your name in the table (1 to 24 characters) ';
      const input = document.createElement('input');
      input.id = 'submit-name';
      input.maxLength = 24;
      input.required = true;
      input.value = initial;
      input.autocomplete = 'nickname';
      label.appendChild(input);
      const ok = document.createElement('button');
      ok.type = 'submit';
      ok.value = 'ok';
      ok.textContent = 'Submit';
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.textContent = 'Cancel';
      cancel.addEventListener('click', () => dialog.close('cancel'));
      form.append(label, ok, cancel);
      dialog.appendChild(form);
      // Keys typed here are the dialog's, not the game's.
      dialog.addEventListener('keydown', (e) => e.stopPropagation());
      dialog.addEventListener('keyup', (e) => e.stopPropagation());
      dialog.addEventListener('close', () => {
        const name = dialog.returnValue === 'ok' ? input.value : null;
        dialog.remove();
        resolve(name);
      });
      document.body.appendChild(dialog);
      dialog.showModal();
      input.select();
    });
  }

  async function answerOf(res) {
    let body = {};
    try {
      body = await res.json();
    } catch { /* not JSON: the status says it */ }
    return { status: res.status, body, retryAfter: res.headers.get('Retry-After') };
  }

  async function submit(button, status) {
    const text = recording();
    if (!text) {
      status.textContent = 'Nothing to submit: play a game of your own first.';
      return;
    }
    let name = storedName();
    if (!name) {
      name = await askName(refusedName);
      if (name === null) return;
    }
    button.disabled = true;
    status.textContent = 'Replaying your game on the server…';
    try {
      const headers = { 'Content-Type': 'text/plain', ...(keys ? keys.headersFor(name) : {}) };
      let a = await answerOf(await fetch(new URL(`runs?name=${encodeURIComponent(name)}`, api), {
        method: 'POST', body: text, headers,
      }));
      while (a.status === 202 && a.body.url) {
        await new Promise((resolve) => setTimeout(resolve, 2000));
        a = await answerOf(await fetch(new URL(a.body.url, document.baseURI)));
      }
      const aboutKey = keys ? keys.took(name, a, '"Player key"') : '';
      if (a.status === 201 || a.status === 200) {
        storeName(name);
        status.textContent = `Verified: best game ${a.body.score}, rank ${a.body.rank}.${aboutKey ? ' ' + aboutKey : ''}`;
        status.dataset.runId = a.body.id;
      } else if (a.status === 403) {
        // Asked again next time, so that another name can be chosen.
        storeName('');
        refusedName = name;
        status.textContent = `Not submitted: ${aboutKey || a.body.error || 'the name is taken'}`;
      } else if (a.status === 503) {
        // The service's own trouble, not the game's.
        status.textContent = `Not checked yet: ${a.body.error || 'the service is busy'}. Your game is not refused: submit it again ${a.retryAfter ? `in ${a.retryAfter} s` : 'in a moment'}.`;
      } else if (a.status === 400 && /name/.test(a.body.error || '')) {
        storeName('');
        refusedName = name;
        status.textContent = `Not submitted: ${a.body.error}.`;
      } else {
        status.textContent = `Not submitted: ${a.body.error || `the service answered ${a.status}`}.`;
      }
    } catch (e) {
      status.textContent = `Not submitted: ${e.message}.`;
    } finally {
      button.disabled = false;
    }
  }

  // The service's player-key keeper, or null when it has none.
  function loadKeys() {
    return new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = new URL('../player-keys.js', document.baseURI).href;
      script.onload = () => resolve(window.quelvarnostikPlayerKeys || null);
      script.onerror = () => resolve(null);
      document.head.appendChild(script);
    });
  }

  // "Player key": the keys kept here, in a dialog.
  function keyDialog() {
    const dialog = document.createElement('dialog');
    dialog.id = 'player-key-dialog';
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Close';
    close.addEventListener('click', () => dialog.close());
    dialog.append(keys.panel(), close);
    // Keys typed here are the dialog's, not the game's.
    dialog.addEventListener('keydown', (e) => e.stopPropagation());
    dialog.addEventListener('keyup', (e) => e.stopPropagation());
    document.body.appendChild(dialog);
    return dialog;
  }

  async function start() {
    try {
      const res = await fetch(new URL('scores?limit=1', api), { cache: 'no-store' });
      if (!res.ok || !(res.headers.get('Content-Type') || '').startsWith('application/json')) return;
    } catch {
      return;  // no service here
    }
    const bar = document.getElementById('bar');
    if (!bar) return;
    keys = await loadKeys();
    const items = document.getElementById('menu-items') || bar;
    const button = document.createElement('button');
    button.id = 'submit-score';
    button.type = 'button';
    button.textContent = 'Submit score';
    button.title = 'Send this game\'s recording to the high-score table; the server replays it to check the score';
    button.hidden = true;
    const table = document.createElement('a');
    table.href = new URL('../', document.baseURI).href;
    table.textContent = 'High scores';
    table.className = 'button';
    const status = document.createElement('span');
    status.id = 'submit-status';
    status.setAttribute('role', 'status');
    button.addEventListener('click', () => {
      button.blur();  // Space and Enter belong to the game
      submit(button, status);
    });
    items.append(button, table);
    if (keys) {
      const keyButton = document.createElement('button');
      keyButton.id = 'player-key';
      keyButton.type = 'button';
      keyButton.textContent = 'Player key';
      keyButton.title = 'Your player key: the proof that a name in the table is yours, to copy to another device';
      let dialog = null;
      keyButton.addEventListener('click', () => {
        keyButton.blur();
        dialog = dialog || keyDialog();
        dialog.showModal();
      });
      items.append(keyButton);
    }
    const statusLine = document.getElementById('status');
    if (statusLine) statusLine.after(status); else bar.append(status);
    // Offered once there is a game of the player's own to send.
    const offer = () => {
      const hide = !recording();
      if (button.hidden !== hide) button.hidden = hide;
    };
    offer();
    setInterval(offer, 500);
  }

  start();
})();

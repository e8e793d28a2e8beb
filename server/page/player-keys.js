// Player keys, kept in this browser for the table page and the game's page
// (both served by the score service, so they share one localStorage).
//
// The first run accepted under a name is answered with a `player_key`; every
// later submission under that name must carry it in the X-Player-Key header,
// or the service refuses it (403). The keys are kept here, one per name
// (names compared as the service compares them, near enough: NFC and case
// folded), and the panel built by panel() shows them, copies them, and takes
// a key pasted from another device.
'use strict';
window.quelvarnostikPlayerKeys = (() => {
  const storageKey = 'quelvarnostik.playerKeys';

  const fold = (name) => name.normalize('NFC').toUpperCase().toLowerCase().normalize('NFC');

  // { folded name: { name, key } }
  function all() {
    try {
      const kept = JSON.parse(localStorage.getItem(storageKey) || '{}');
      return kept && typeof kept === 'object' ? kept : {};
    } catch {
      return {};
    }
  }
  function store(kept) {
    try {
      localStorage.setItem(storageKey, JSON.stringify(kept));
      return true;
    } catch {
      return false;  // storage refused (private mode, full): the key is only shown
    }
  }
  function keyFor(name) {
    const entry = all()[fold(name)];
    return entry && typeof entry.key === 'string' ? entry.key : null;
  }
  function remember(name, key) {
    const kept = all();
    kept[fold(name)] = { name, key };
    const stored = store(kept);
    listeners.forEach((f) => f());
    return stored;
  }
  function forget(name) {
    const kept = all();
    delete kept[fold(name)];
    store(kept);
    listeners.forEach((f) => f());
  }
  const listeners = [];
  window.addEventListener('storage', (e) => {
    if (e.key === storageKey) listeners.forEach((f) => f());
  });

  // The headers a submission under `name` carries.
  function headersFor(name) {
    const key = keyFor(name);
    return key ? { 'X-Player-Key': key } : {};
  }

  // What an answer means for the keys: a first entry's key is kept. Returns
  // a sentence for the player when there is something to tell, else '';
  // `where` names the page's way to the panel.
  function took(name, answer, where = '"Your player key" below') {
    if (answer.status === 201 && answer.body && typeof answer.body.player_key === 'string') {
      const stored = remember(name, answer.body.player_key);
      return stored
        ? `The name "${name}" is yours now: its player key is kept in this browser (see ${where} to use it on another device).`
        : `The name "${name}" is yours now. Write down its player key, this browser cannot keep it: ${answer.body.player_key}`;
    }
    if (answer.status === 403) {
      const why = answer.body && typeof answer.body.error === 'string' ? ` (the service says: ${answer.body.error})` : '';
      return keyFor(name) !== null
        ? `The player key this browser keeps for "${name}" is not that name's key${why}. If the name is yours, paste its key from the device you first played on in ${where}.`
        : `"${name}" is another player's name${why}. If it is yours, paste its player key from the device you first played on in ${where}; otherwise choose another name.`;
    }
    return '';
  }

  function element(tag, props = {}, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, props);
    e.append(...children);
    return e;
  }

  // The panel: the keys kept here (each shown, with Copy and Forget), and a
  // form to keep a key brought from another device.
  function panel() {
    const root = element('section', { className: 'player-keys', id: 'player-keys' });
    root.setAttribute('aria-label', 'Your player key');
    const list = element('ul', { className: 'player-key-list' });
    const result = element('p', { className: 'player-key-result' });
    result.setAttribute('role', 'status');

    function draw() {
      list.replaceChildren();
      const entries = Object.values(all()).filter((e) => e && typeof e.name === 'string' && typeof e.key === 'string');
      if (entries.length === 0) {
        list.append(element('li', { className: 'player-key-none', textContent: 'No player key in this browser yet: one comes with your first score under a name.' }));
      }
      for (const entry of entries) {
        const key = element('input', { className: 'player-key-value', value: entry.key, readOnly: true, spellcheck: false });
        key.setAttribute('aria-label', `The player key of ${entry.name}`);
        const copy = element('button', { type: 'button', className: 'player-key-copy', textContent: 'Copy' });
        copy.addEventListener('click', async () => {
          key.select();
          try {
            await navigator.clipboard.writeText(entry.key);
            result.textContent = `The key of "${entry.name}" is copied: paste it on your other device under "Use a key from another device".`;
          } catch {
            result.textContent = 'Copy the selected key (Ctrl+C), then paste it on your other device.';
          }
        });
        const drop = element('button', { type: 'button', className: 'player-key-forget', textContent: 'Forget' });
        drop.addEventListener('click', () => {
          forget(entry.name);
          result.textContent = `This browser no longer keeps the key of "${entry.name}".`;
        });
        list.append(element('li', { className: 'player-key' }, element('span', { className: 'player-key-name', textContent: entry.name }), key, copy, drop));
      }
    }

    const name = element('input', { className: 'player-key-new-name', maxLength: 24, required: true, autocomplete: 'nickname' });
    const key = element('input', { className: 'player-key-new-key', required: true, spellcheck: false, autocomplete: 'off' });
    const form = element('form', { className: 'player-key-form' },
      element('label', {}, 'Name ', name),
      element('label', {}, 'Player key ', key),
      element('button', { type: 'submit', textContent: 'Use this key' }));
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const text = key.value.trim();
      if (!name.value || !text) return;
      remember(name.value, text);
      result.textContent = `Scores under "${name.value}" are sent with this key from now on.`;
      key.value = '';
    });
    // Keys typed here are the panel's, not the game's.
    root.addEventListener('keydown', (e) => e.stopPropagation());
    root.addEventListener('keyup', (e) => e.stopPropagation());

    root.append(
      element('h2', { textContent: 'Your player key' }),
      element('p', { textContent: 'A name belongs to whoever first entered a score under it; the key proves it is you. This browser keeps your keys; to play under your name on another device, copy the key here and paste it there.' }),
      list,
      element('h3', { textContent: 'Use a key from another device' }),
      form,
      result);
    listeners.push(draw);
    draw();
    return root;
  }

  return { keyFor, remember, forget, headersFor, took, panel };
})();

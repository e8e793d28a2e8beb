// The high-score table: fetched from the service's API and drawn with DOM
// calls only (a name is always text, never markup), a page at a time; each
// entry can be watched in the game's page or previewed as a GIF, and a
// recording saved from the game can be submitted, with the name's player key
// kept in this browser (player-keys.js), whose panel is shown here too.
'use strict';
(() => {
  const keys = window.quelvarnostikPlayerKeys;
  const pageSize = 25;
  let offset = 0;
  const $ = (id) => document.getElementById(id);

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function showPreview(entry) {
    $('preview-image').src = `api/runs/${entry.id}/movie.gif`;
    $('preview-image').alt = `The run of ${entry.name}`;
    $('preview-caption').textContent = `${entry.name}: ${entry.score} (the first minutes of the recording)`;
    $('preview').hidden = false;
    $('preview').scrollIntoView({ behavior: 'smooth', block: 'nearest' });
  }

  async function load() {
    const caption = $('caption');
    try {
      const res = await fetch(`api/scores?limit=${pageSize}&offset=${offset}`);
      const body = await res.json();
      if (!res.ok) throw new Error(body.error || res.statusText);
      const rows = $('rows');
      rows.replaceChildren();
      for (const entry of body.scores) {
        const row = document.createElement('tr');
        row.dataset.id = entry.id;
        cell(row, String(entry.rank));
        cell(row, entry.name, 'name');
        cell(row, String(entry.score), 'score');
        cell(row, entry.date.slice(0, 10), 'wide');
        const actions = cell(row, '', 'actions');
        const watch = document.createElement('a');
        // The game's page fetches the recording from this service (same origin).
        const replay = new URL(`api/runs/${entry.id}/replay`, document.baseURI).pathname;
        watch.href = `game/?replay=${encodeURIComponent(replay)}`;
        watch.textContent = 'Watch';
        const preview = document.createElement('button');
        preview.type = 'button';
        preview.textContent = 'Preview';
        preview.addEventListener('click', () => showPreview(entry));
        const file = document.createElement('a');
        file.href = `api/runs/${entry.id}/replay`;
        file.textContent = 'File';
        actions.append(watch, preview, file);
        rows.appendChild(row);
      }
      caption.textContent = body.total === 0 ? 'No scores yet: be the first.'
        : `Scores ${offset + 1} to ${offset + body.scores.length} of ${body.total}`;
      $('previous').disabled = offset === 0;
      $('next').disabled = offset + pageSize >= body.total;
    } catch (e) {
      caption.textContent = `The table cannot be shown: ${e.message}`;
      caption.className = 'error';
    }
  }

  async function upload(event) {
    event.preventDefault();
    const result = $('upload-result');
    const file = $('upload-file').files[0];
    const name = $('upload-name').value;
    if (!file) return;
    result.className = '';
    result.textContent = 'Replaying your recording…';
    try {
      const form = new FormData();
      form.append('name', name);
      form.append('recording', file);
      let res = await fetch('api/runs', { method: 'POST', body: form, headers: keys.headersFor(name) });
      let body = await res.json();
      while (res.status === 202) {
        await new Promise((resolve) => setTimeout(resolve, 2000));
        res = await fetch(body.url.replace(/^\//, ''));
        body = await res.json();
      }
      if (res.status === 503) {
        // The service's own trouble, not the recording's.
        const wait = res.headers.get('Retry-After');
        result.className = 'error';
        result.textContent = `Not checked yet: ${body.error || 'the service is busy'}. The recording is not refused: send it again ${wait ? `in ${wait} s` : 'in a moment'}.`;
        return;
      }
      const aboutKey = keys.took(name, { status: res.status, body });
      if (res.status === 403) throw new Error(aboutKey);
      if (!res.ok) throw new Error(body.error || res.statusText);
      result.textContent = `Verified: ${body.games.length} game(s), best ${body.score}, rank ${body.rank}.${aboutKey ? ' ' + aboutKey : ''}`;
      offset = Math.floor((body.rank - 1) / pageSize) * pageSize;
      await load();
    } catch (e) {
      result.className = 'error';
      result.textContent = `Refused: ${e.message}`;
    }
  }

  $('previous').addEventListener('click', () => { offset = Math.max(0, offset - pageSize); load(); });
  $('next').addEventListener('click', () => { offset += pageSize; load(); });
  $('preview-close').addEventListener('click', () => { $('preview').hidden = true; $('preview-image').removeAttribute('src'); });
  $('upload-form').addEventListener('submit', upload);
  $('keys').replaceWith(keys.panel());
  load();
})();

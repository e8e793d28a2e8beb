// The worker that films a recording as a GIF for the page (Save GIF), with
// the runner's movie code, so that the page goes on while it works. It is
// handed { script, files, untilMs } (the recording's bytes, the files of the
// program's folder by name) and answers { progress: MS } now and then,
// then { gif } or { error }.
'use strict';

importScripts('quelvarnostik.js');

onmessage = async (e) => {
  const { script, files, untilMs } = e.data;
  const errors = [];
  try {
    const mod = await createQuelvarnostik({
      page: { movieProgress: (ms) => postMessage({ progress: ms }) },
      print: () => {},
      printErr: (line) => errors.push(line),
    });
    mod.FS.mkdirTree('/dos');
    for (const [name, bytes] of Object.entries(files)) {
      const slash = name.lastIndexOf('/');
      if (slash > 0) mod.FS.mkdirTree('/dos/' + name.slice(0, slash));
      mod.FS.writeFile('/dos/' + name, bytes);
    }
    mod.FS.chdir('/dos');
    mod.FS.writeFile('/script.txt', script);
    if (mod._qv_web_movie(1, 0, untilMs) !== 0) {
      postMessage({ error: mod.UTF8ToString(mod._qv_web_text()) });
      return;
    }
    const gif = mod.FS.readFile('/movie.gif');
    postMessage({ gif }, [gif.buffer]);
  } catch (err) {
    postMessage({ error: String(err && err.message ? err.message : err) + (errors.length ? ': ' + errors.join(' ') : '') });
  }
};

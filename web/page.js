// One program of the pack on a page: the canvas, the keys, the sound, the files. The program's
// side (host/web/web_frontend.cpp) calls Module.kivPage; this sets it up before the program's
// script loads. URL parameters give the automation options: ?type=...&max-time=...&trace=1
'use strict';
(function () {
  const page = document.body.dataset;
  const program = page.program;
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  // Opaque, and drawn straight to the screen: the compositor has nothing to blend or wait for.
  const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
  const status = document.getElementById('status');
  const storageKey = (name) => 'kiv16/' + program + '/' + name;
  const folder = '/pack';

  // What the program reads once a frame without calling the page (web_frontend.cpp's PageState):
  // the canvas's size, how many inputs wait, whether the sound runs. `tell` writes one into the
  // program's memory once it has said where (kivPage.share).
  const WIDTH = 0, HEIGHT = 1, INPUTS = 2, PLAYING = 3;
  const told = [0, 0, 0, 0];
  let write = null;
  function tell(index, value) {
    told[index] = value;
    if (write) write(index, value);
  }

  const args = [];
  for (const name of ['type', 'max-time', 'mem', 'snaps']) {
    if (params.has(name)) args.push('--' + name + '=' + params.get(name));
  }
  if (params.get('trace') === '1') args.push('--trace=TRACE.JSONL');
  if (params.get('dump') === '1') args.push('--dump=SCREEN.BIN');
  if (params.get('screenshot') === '1') args.push('--screenshot=SCREEN.PNG');

  // The canvas in device pixels, so the program's sharp scaling is the screen's own.
  function fitCanvas() {
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(box.width * ratio));
    const height = Math.max(1, Math.round(box.height * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = null;
    }
    tell(WIDTH, canvas.width);
    tell(HEIGHT, canvas.height);
  }
  let image = null;  // the program's pixels as the canvas takes them, while they stay where they are
  // Measured when the canvas changes size, not on every frame: asking the layout costs.
  if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(canvas);
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  fitCanvas();

  // Sound: queued about 45 ms ahead, started by the first key or click as browsers require.
  // After a second with nothing to play the page lets the sound rest (the browser then stops
  // rendering and sending silence to the speakers) and wakes it with the next sound.
  let audio = null;
  let allowed = false;  // a key or a click has let the sound start
  let next = 0;
  let lastSound = 0, resting = null;
  function startAudio() {
    if (allowed) return;
    if (!audio) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      audio = new Context({sampleRate: 44100});
      audio.onstatechange = () => { if (audio.state === 'closed') tell(PLAYING, 0); };
    }
    audio.resume().then(() => {
      allowed = true;
      awake();
      tell(PLAYING, 1);
      window.kivAudioStarted = true;
    });
  }
  function awake() {
    lastSound = performance.now();
    if (!resting) resting = setInterval(restWhenSilent, 1000);
  }
  function restWhenSilent() {
    if (performance.now() - lastSound < 1000) return;
    clearInterval(resting);
    resting = null;
    if (audio.state === 'running') audio.suspend();
  }

  const input = [];
  // Keys arrive at a text field kept out of sight behind the screen: a canvas takes no input
  // method, and the field is where one composes. The screen hands it the focus.
  const keys = document.createElement('textarea');
  keys.setAttribute('aria-label', 'keyboard');
  keys.autocomplete = 'off';
  keys.spellcheck = false;
  // Without a caret that blinks: a blinking caret repaints the page twice a second.
  keys.style.cssText = 'position:absolute;left:0;top:0;width:1px;height:1px;opacity:0;border:0;padding:0;resize:none;' +
    'caret-color:transparent;caret-animation:manual;';
  document.body.appendChild(keys);
  let focused = false;
  keys.addEventListener('focus', () => { focused = true; });
  keys.addEventListener('blur', () => { focused = false; });
  canvas.addEventListener('focus', () => keys.focus());
  canvas.addEventListener('mousedown', (e) => { e.preventDefault(); keys.focus(); startAudio(); });
  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else canvas.requestFullscreen();
  }
  document.getElementById('full').addEventListener('click', fullScreen);
  let composing = false;
  function onKey(event, down) {
    if (!focused) return;  // the browser's own shortcuts stay the browser's off the screen
    startAudio();
    // What goes into an input method's composition is its, until it gives the text.
    if (composing || event.isComposing || event.keyCode === 229) return;
    if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) fullScreen();
      return;
    }
    event.preventDefault();
    give({kind: down ? 1 : 2, code: event.code, text: down ? event.key : '', ctrlOrAlt: event.ctrlKey || event.altKey});
  }
  // The program's loop sleeps between frames; whatever the person does wakes it at once.
  let wake = null;
  function sleep(ms, then) {
    const timer = setTimeout(() => { wake = null; then(); }, ms);
    wake = () => { clearTimeout(timer); wake = null; then(); };
  }
  function give(what) {
    input.push(what);
    tell(INPUTS, input.length);
    if (wake) wake();
  }
  keys.addEventListener('keydown', (e) => onKey(e, true));
  keys.addEventListener('keyup', (e) => onKey(e, false));
  keys.addEventListener('compositionstart', () => { composing = true; });
  keys.addEventListener('compositionend', (e) => {
    composing = false;
    if (e.data) give({kind: 3, text: e.data});
    keys.value = '';
  });
  keys.addEventListener('input', () => { if (!composing) keys.value = ''; });

  // Files: those the page starts with, so that what the program wrote can be told apart.
  const before = new Map();
  function snapshot() {
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      before.set(name, FS.readFile(folder + '/' + name));
    }
  }
  function same(a, b) {
    if (!a || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }
  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  // The files an earlier visit wrote, back where the program left them.
  function restore() {
    const stored = JSON.parse(localStorage.getItem(storageKey('*')) || '[]');
    for (const name of stored) {
      const data = localStorage.getItem(storageKey(name));
      if (data !== null && /^[^/\\]+$/.test(name)) FS.writeFile(folder + '/' + name, fromBase64(data));
    }
  }
  function offerFiles() {
    const list = document.getElementById('files');
    const stored = new Set(JSON.parse(localStorage.getItem(storageKey('*')) || '[]'));
    for (const name of FS.readdir(folder).sort()) {
      if (name === '.' || name === '..') continue;
      const bytes = FS.readFile(folder + '/' + name);
      if (same(before.get(name), bytes)) continue;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name;
      link.textContent = name + ' (' + bytes.length + ' bytes)';
      const item = document.createElement('li');
      item.appendChild(link);
      list.appendChild(item);
      try {
        localStorage.setItem(storageKey(name), toBase64(bytes));
        stored.add(name);
      } catch (e) {
        item.appendChild(document.createTextNode(' (too large to keep in this browser)'));
      }
    }
    localStorage.setItem(storageKey('*'), JSON.stringify([...stored]));
    document.getElementById('written').hidden = list.children.length === 0;
  }

  // The closing text screen: 24-bit colour escape sequences as coloured text.
  function showClosing(ansi) {
    const out = document.getElementById('closing');
    let fg = '#aaa', bg = '#000', text = '';
    const flush = () => {
      if (!text) return;
      const span = document.createElement('span');
      span.style.color = fg;
      span.style.background = bg;
      span.textContent = text;
      out.appendChild(span);
      text = '';
    };
    const pattern = /\x1b\[([0-9;]*)([A-Za-z])|([^\x1b]+)/g;
    let m;
    while ((m = pattern.exec(ansi)) !== null) {
      if (m[3] !== undefined) { text += m[3].replace(/\r/g, ''); continue; }
      if (m[2] !== 'm') continue;
      flush();
      const codes = m[1].split(';').map(Number);
      for (let i = 0; i < codes.length; ++i) {
        if ((codes[i] === 38 || codes[i] === 48) && codes[i + 1] === 2) {
          const colour = 'rgb(' + codes[i + 2] + ',' + codes[i + 3] + ',' + codes[i + 4] + ')';
          if (codes[i] === 38) fg = colour; else bg = colour;
          i += 4;
        } else if (codes[i] === 0) { fg = '#aaa'; bg = '#000'; }
      }
    }
    flush();
    out.hidden = out.childNodes.length === 0;
  }

  window.Module = {
    arguments: args,
    noInitialRun: false,
    preRun: [() => {
      FS.mkdirTree(folder);
      FS.chdir(folder);
    }],
    onRuntimeInitialized: () => {
      // Against the pack as it came, so that what an earlier visit wrote is offered again too.
      snapshot();
      restore();
      status.textContent = 'Running. Click the screen or press a key for sound.';
      keys.focus();
    },
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    onExit: (code) => {
      status.textContent = program + ' ended with code ' + code + '.';
      window.kivExitCode = code;
    },
    kivPage: {
      sleep,
      share: (writer) => {
        write = writer;
        told.forEach((value, index) => write(index, value));
      },
      draw: (buffer, at, width, height, x, y, w, h) => {
        // A view of the program's memory, made again only when that memory or the size moved.
        if (!image || image.data.buffer !== buffer || image.data.byteOffset !== at || image.width !== width ||
            image.height !== height) {
          image = new ImageData(new Uint8ClampedArray(buffer, at, width * height * 4), width, height);
        }
        context.putImageData(image, 0, 0, x, y, w, h);
        if (!window.kivFirstFrame) window.kivFirstFrame = performance.now();
      },
      nextInput: () => {
        const next = input.shift() || null;
        tell(INPUTS, input.length);
        return next;
      },
      // `count` floats, left and right in turn, from `samples[at]`, after `silent` frames of
      // silence the program did not send.
      sound: (samples, at, count, silent) => {
        if (!allowed) return;
        if (audio.state === 'suspended') audio.resume();
        awake();
        const frames = count / 2;
        const buffer = audio.createBuffer(2, frames, 44100);
        const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
        for (let i = 0; i < frames; ++i) { left[i] = samples[at + 2 * i]; right[i] = samples[at + 2 * i + 1]; }
        const source = audio.createBufferSource();
        source.buffer = buffer;
        source.connect(audio.destination);
        const ahead = audio.currentTime + 0.045;
        next += silent / 44100;
        if (next < audio.currentTime || next > ahead + 0.1) next = ahead;
        source.start(next);
        next += frames / 44100;
      },
      ended: () => {
        status.textContent = program + ' has ended. A key at the DOS prompt closes it.';
        offerFiles();
        window.kivAtPrompt = true;
      },
      closed: (ansi) => {
        showClosing(ansi);
        if (!window.kivAtPrompt) offerFiles();
        window.kivClosed = true;
      },
    },
  };
})();

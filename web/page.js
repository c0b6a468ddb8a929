// One program of the pack on a page: the canvas, the keys, the sound, the files. The program's
// side (host/web/web_frontend.cpp) calls Module.kivPage; this sets it up before the program's
// script loads. URL parameters give the automation options: ?type=...&max-time=...&trace=1
'use strict';
(function () {
  const page = document.body.dataset;
  const program = page.program;
  const params = new URLSearchParams(location.search);
  // The box the screen fits in as the window's does: the 4:3 picture with its border and lights
  // (`frame`), centred. The picture is the native frame, only its changed rows sent, scaled by
  // the browser: on a GPU by WebGL with the window's sharp filter, else as a canvas of the native
  // size that the compositor scales, its pixels kept as blocks (see `painter` below).
  const screen = document.getElementById('screen');
  const frame = document.getElementById('frame');
  const canvas = document.getElementById('picture');
  const lights = [...frame.querySelectorAll('.light')];
  const status = document.getElementById('status');
  const storageKey = (name) => 'kiv16/' + program + '/' + name;
  const folder = '/pack';

  // What the program reads once a frame without calling the page (web_frontend.cpp's PageState):
  // how many inputs wait, whether the sound runs, whether the picture must be sent whole again
  // (the program clears that). `tell` writes one into the program's memory once it has said
  // where (kivPage.share).
  const INPUTS = 0, PLAYING = 1, REDRAW = 2;
  const told = [0, 0, 0];
  let write = null;
  function tell(index, value) {
    told[index] = value;
    if (write) write(index, value);
  }

  // The automation options the URL may give, each as the program takes it. Anything else, or a
  // value the page cannot pass on, is left out and said in the status line; a value the program
  // itself refuses ends the run with its message there.
  const notes = [];
  const args = [];
  let drawWay = 'auto';
  const flags = new Map([['trace', 'TRACE.JSONL'], ['dump', 'SCREEN.BIN'], ['screenshot', 'SCREEN.PNG']]);
  const seen = new Set();
  for (const [name, value] of params) {
    const shown = JSON.stringify(name + '=' + value);
    if (seen.has(name)) {
      notes.push(shown + ' is ignored: ' + name + ' is given more than once.');
      continue;
    }
    seen.add(name);
    if (name === 'type') {
      args.push('--type=' + value);
    } else if (name === 'max-time' || name === 'mem') {
      if (value) args.push('--' + name + '=' + value);
      else notes.push(shown + ' is ignored: it needs a value.');
    } else if (name === 'snaps') {
      // A folder of the program's disk, so that the snaps are offered with the other files.
      if (value === '.' || plainName(value)) args.push('--snaps=' + value);
      else notes.push(shown + ' is ignored: it takes the name of a folder on the program\'s disk.');
    } else if (name === 'draw') {
      // How the picture is scaled, as KIV_WINDOW_DRAW chooses for the window: for tests and people.
      if (value === 'gpu' || value === 'canvas') drawWay = value;
      else notes.push(shown + ' is ignored: it takes gpu or canvas.');
    } else if (flags.has(name)) {
      if (value === '1') args.push('--' + name + '=' + flags.get(name));
      else notes.push(shown + ' is ignored: it takes 1.');
    } else {
      notes.push(shown + ' is ignored: the page knows no ' + JSON.stringify(name) + '.');
    }
  }
  // A link can start a run; it must not replace what a person kept. A run the URL drives keeps a
  // file whose name is kept already beside it, under another name, if the two differ.
  const automated = args.length > 0;
  let said = status.textContent, firstError = '';
  function say(text) {
    said = text;
    status.textContent = [text, ...notes].join(' ');
  }
  if (notes.length) say(said);

  // The canvas in its native size, scaled by the compositor (image-rendering: pixelated): the
  // cheapest way where WebGL is drawn on the CPU, and every screen pixel that lies inside one
  // native pixel is that pixel.
  function canvasPainter() {
    const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
    let image = null;  // the program's pixels as the canvas takes them, while they stay where they are
    return {
      way: 'canvas',
      fit: () => {},
      rows: (buffer, at, width, height, y, h) => {
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
        }
        // A view of the program's memory, made again only when that memory or the size moved.
        if (!image || image.data.buffer !== buffer || image.data.byteOffset !== at || image.width !== width ||
            image.height !== height) {
          image = new ImageData(new Uint8ClampedArray(buffer, at, width * height * 4), width, height);
        }
        context.putImageData(image, 0, 0, 0, y, width, h);
      },
    };
  }

  // What draws WebGL here: a renderer on the CPU (SwiftShader, llvmpipe and their kin) costs far
  // more than the compositor's scaling, so the GPU's way is taken only on a GPU.
  function webglOnGpu() {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER)).toLowerCase();
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return !['swiftshader', 'llvmpipe', 'softpipe', 'swrast', 'software'].some((cpu) => name.includes(cpu));
  }

  // The GPU's way, as the window's: the native frame in a texture, its changed rows sent, and
  // the picture drawn at the screen's own size through nearest-neighbour scaling by the least
  // whole numbers that reach it, then linear to it; in one pass, so each screen pixel takes at
  // most two native pixels on each axis and blocks stay sharp with at most one soft pixel between.
  function webglPainter() {
    const gl = canvas.getContext('webgl2', {alpha: false, antialias: false, depth: false, stencil: false,
                                            desynchronized: true, preserveDrawingBuffer: true});
    if (!gl) return null;
    let uniforms = null;
    // The shader and the texture, again after the context was lost.
    const setup = () => {
      const compile = (type, source) => {
        const shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        return shader;
      };
      const program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER, `#version 300 es
        void main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }`));
      gl.attachShader(program, compile(gl.FRAGMENT_SHADER, `#version 300 es
        precision highp float;
        precision highp int;
        uniform highp sampler2D native;
        uniform ivec2 size;     // the native frame
        uniform ivec2 factor;   // the whole-number scale, at least the picture's
        uniform vec2 picture;   // the picture in screen pixels
        out vec4 colour;
        // The two native pixels on one axis that the linear pass mixes, and the second one's weight.
        void taps(float at, int n, int k, float to, out int a, out int b, out float w) {
          float f = at * float(n * k) / to - 0.5;
          float i = floor(f);
          w = f - i;
          int last = n * k - 1;
          a = clamp(int(i), 0, last) / k;
          b = clamp(int(i) + 1, 0, last) / k;
        }
        void main() {
          int x0, x1, y0, y1;
          float wx, wy;
          taps(gl_FragCoord.x, size.x, factor.x, picture.x, x0, x1, wx);
          taps(picture.y - gl_FragCoord.y, size.y, factor.y, picture.y, y0, y1, wy);
          vec3 top = x0 == x1 ? texelFetch(native, ivec2(x0, y0), 0).rgb
                              : mix(texelFetch(native, ivec2(x0, y0), 0).rgb, texelFetch(native, ivec2(x1, y0), 0).rgb, wx);
          vec3 bottom = top;
          if (y0 != y1) {
            bottom = x0 == x1 ? texelFetch(native, ivec2(x0, y1), 0).rgb
                              : mix(texelFetch(native, ivec2(x0, y1), 0).rgb, texelFetch(native, ivec2(x1, y1), 0).rgb, wx);
          }
          colour = vec4(y0 == y1 ? top : mix(top, bottom, wy), 1.0);
        }`));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
      gl.useProgram(program);
      uniforms = Object.fromEntries(['size', 'factor', 'picture'].map((name) => [name, gl.getUniformLocation(program, name)]));
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      for (const [key, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
                                  [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
        gl.texParameteri(gl.TEXTURE_2D, key, value);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      return true;
    };
    if (!setup()) return null;
    let native = [0, 0], target = [0, 0], pending = false;
    // No target of that size is made: the shader works out what it would hold.
    const factor = (to, from) => Math.max(1, Math.ceil(to / from));
    const show = () => {
      pending = false;
      if (!native[0] || gl.isContextLost()) return;
      gl.viewport(0, 0, canvas.width, canvas.height);
      gl.uniform2i(uniforms.size, native[0], native[1]);
      gl.uniform2i(uniforms.factor, factor(canvas.width, native[0]), factor(canvas.height, native[1]));
      gl.uniform2f(uniforms.picture, canvas.width, canvas.height);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    };
    // Once a frame however many bands it sent: the program yields to the page after each.
    const soon = () => { if (!pending) { pending = true; queueMicrotask(show); } };
    // A lost context takes the texture with it: once it is back, the program sends it all again.
    canvas.addEventListener('webglcontextlost', (e) => e.preventDefault());
    canvas.addEventListener('webglcontextrestored', () => {
      native = [0, 0];
      if (setup()) tell(REDRAW, 1);
    });
    return {
      way: 'gpu',
      fit: (width, height) => {
        if (width === target[0] && height === target[1]) return;
        target = [width, height];
        canvas.width = width;
        canvas.height = height;
        soon();
      },
      rows: (buffer, at, width, height, y, h) => {
        if (width !== native[0] || height !== native[1]) {
          native = [width, height];
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
        }
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, y, width, h, gl.RGBA, gl.UNSIGNED_BYTE,
                         new Uint8Array(buffer, at + y * width * 4, h * width * 4));
        soon();
      },
    };
  }

  function makePainter() {
    const gpu = drawWay === 'gpu' || (drawWay === 'auto' && webglOnGpu()) ? webglPainter() : null;
    if (gpu) {
      canvas.style.imageRendering = 'auto';
      return gpu;
    }
    if (drawWay === 'gpu') {
      notes.push('"draw=gpu" is ignored: this browser gives the page no WebGL 2.');
      say(said);
    }
    return canvasPainter();
  }

  // The layout of host/compose.cpp in device pixels: the largest 4:3 picture with its border
  // that fits, centred, and the lights in the bottom border under the picture's right edge.
  function layoutFor(h) {
    const w = Math.floor((h * 8 + 3) / 6), b = Math.max(1, Math.floor((h + 12) / 24));
    return {w: w, h: h, b: b, fw: w + 2 * b, fh: h + 2 * b};
  }
  function fitScreen() {
    const box = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(box.width * ratio));
    const height = Math.max(1, Math.round(box.height * ratio));
    let low = 1, high = height;
    while (low < high) {
      const mid = Math.floor((low + high + 1) / 2), l = layoutFor(mid);
      if (l.fw <= width && l.fh <= height) low = mid; else high = mid - 1;
    }
    const l = layoutFor(low);
    const place = (element, x, y, w, h) => {
      element.style.left = x / ratio + 'px';
      element.style.top = y / ratio + 'px';
      element.style.width = w / ratio + 'px';
      element.style.height = h / ratio + 'px';
    };
    place(frame, Math.max(0, Math.floor((width - l.fw) / 2)), Math.max(0, Math.floor((height - l.fh) / 2)), l.fw, l.fh);
    place(canvas, l.b, l.b, l.w, l.h);
    painter.fit(l.w, l.h);
    const lh = Math.max(2, Math.floor(l.b / 5)), lw = Math.max(4, Math.floor(l.b * 3 / 5));
    const gap = Math.max(2, Math.floor(lw / 2)), x0 = l.b + l.w - (3 * lw + 2 * gap);
    lights.forEach((light, i) => place(light, x0 + i * (lw + gap), l.b + l.h + Math.max(0, Math.floor((l.b - lh) / 2)), lw, lh));
  }
  const painter = makePainter();
  // Measured when the box changes size, not on every frame: asking the layout costs.
  if (window.ResizeObserver) new ResizeObserver(fitScreen).observe(screen);
  window.addEventListener('resize', fitScreen);
  document.addEventListener('fullscreenchange', fitScreen);
  fitScreen();
  window.kivDrawWay = painter.way;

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
  screen.addEventListener('focus', () => keys.focus());
  screen.addEventListener('mousedown', (e) => { e.preventDefault(); keys.focus(); startAudio(); });
  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen();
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
    // Ctrl+V (Cmd+V) pastes, as everywhere in a browser: the text comes in the paste event below.
    if (event.code === 'KeyV' && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) return;
    event.preventDefault();
    give({kind: down ? 1 : 2, code: event.code, text: down ? event.key : '', ctrlOrAlt: event.ctrlKey || event.altKey});
  }
  // A paste is one piece of text, which the program's host types at the program's pace; far more
  // than any form takes is cut.
  keys.addEventListener('paste', (e) => {
    e.preventDefault();
    if (!focused) return;
    startAudio();
    const text = (e.clipboardData && e.clipboardData.getData('text/plain')) || '';
    if (text) give({kind: 3, text: Array.from(text).slice(0, 16384).join('')});
  });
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

  // Files: those the page starts with, so that what the program wrote can be told apart. Only
  // regular files count, by their path under the disk's folder ("SNAPS/menu.png"); the program
  // may make folders (the snaps), and nothing but a file can be read or offered.
  function filesOnDisk() {
    const found = new Map();
    const walk = (path, depth) => {
      for (const name of FS.readdir(folder + path)) {
        if (name === '.' || name === '..') continue;
        const mode = FS.lstat(folder + path + '/' + name).mode;
        const relative = path ? path.slice(1) + '/' + name : name;
        if (FS.isFile(mode)) found.set(relative, FS.readFile(folder + '/' + relative));
        else if (FS.isDir(mode) && depth < 8) walk(path + '/' + name, depth + 1);
      }
    };
    walk('', 0);
    return found;
  }
  let before = new Map();
  function same(a, b) {
    if (!a || !b || a.length !== b.length) return false;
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
  // What may be kept and put back on the disk: a file's own name, never a way elsewhere. '*' is
  // the key of the list of kept names itself.
  function plainName(name) {
    return typeof name === 'string' && name.length > 0 && name.length <= 64 && name !== '.' && name !== '..' &&
      name !== '*' && !/[\/\\\x00-\x1f\x7f]/.test(name);
  }
  function keptNames() {
    let list = [];
    try {
      list = JSON.parse(localStorage.getItem(storageKey('*')) || '[]');
    } catch (e) {
      list = [];
    }
    return Array.isArray(list) ? list : [];
  }
  function kept(name) {
    const data = localStorage.getItem(storageKey(name));
    if (data === null) return null;
    try {
      return fromBase64(data);
    } catch (e) {
      return null;
    }
  }
  // The files an earlier visit wrote, back where the program left them. An entry that is not a
  // plain name, or whose bytes are gone or cannot be put back, is dropped.
  function restore() {
    const stored = keptNames();
    const good = [];
    for (const name of stored) {
      if (good.includes(name)) continue;
      const bytes = plainName(name) ? kept(name) : null;
      if (bytes !== null) {
        try {
          FS.writeFile(folder + '/' + name, bytes);
          good.push(name);
          continue;
        } catch (e) {}
      }
      // A string that is no name of ours may still be a key of ours: its bytes go too.
      if (typeof name === 'string' && name !== '*') localStorage.removeItem(storageKey(name));
    }
    if (good.length !== stored.length) localStorage.setItem(storageKey('*'), JSON.stringify(good));
  }
  // "NightOwl.APP" kept already: "NightOwl (2).APP", or the first number free, or the one
  // that keeps these very bytes from an earlier such run.
  function otherName(name, bytes, taken) {
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name, extension = dot > 0 ? name.slice(dot) : '';
    for (let n = 2;; ++n) {
      const candidate = stem + ' (' + n + ')' + extension;
      if (!taken.has(candidate) || same(kept(candidate), bytes)) return candidate;
    }
  }
  function offerFiles() {
    const list = document.getElementById('files');
    const stored = new Set(keptNames());
    const onDisk = filesOnDisk();
    const taken = new Set([...stored, ...onDisk.keys()]);
    // Each as [name, bytes, what the list says of it]; the kept file a run did not replace is
    // listed beside the one it wrote.
    const offers = [];
    for (const path of [...onDisk.keys()].sort()) {
      const bytes = onDisk.get(path);
      if (same(before.get(path), bytes)) continue;
      const earlier = automated && stored.has(path) ? kept(path) : null;
      if (earlier !== null && !same(earlier, bytes)) {
        const name = otherName(path, bytes, taken);
        taken.add(name);
        offers.push([path, earlier, ' (kept before, as it was)'], [name, bytes, ' (this run\'s ' + path + ')']);
      } else {
        offers.push([path, bytes, '']);
      }
    }
    const shown = new Set();
    for (const [name, bytes, note] of offers) {
      if (shown.has(name)) continue;  // an earlier run's copy, already listed
      shown.add(name);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name.slice(name.lastIndexOf('/') + 1);
      link.textContent = name + ' (' + bytes.length + ' bytes)';
      const item = document.createElement('li');
      item.appendChild(link);
      if (note) item.appendChild(document.createTextNode(note));
      list.appendChild(item);
      if (!plainName(name)) {
        item.appendChild(document.createTextNode(' (in a folder: offered here, not kept in this browser)'));
        continue;
      }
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
  // The list of files written lies under the picture, often below the window's edge: the status
  // line says what is ready and where, and a click on it goes there.
  function sayFilesReady(before, after) {
    const names = [...document.querySelectorAll('#files a')].map((a) => a.download);
    if (names.length === 0) return;
    const what = names.length === 1 ? names[0] + ' is'
      : names.length <= 3 ? names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1] + ' are'
      : names.length + ' files are';
    say(before + what + ' ready to download under "Files the program wrote", below the picture.' + after);
    status.style.cursor = 'pointer';
    status.onclick = () => document.getElementById('written').scrollIntoView({behavior: 'smooth'});
  }
  // Whatever goes wrong in offering the files is said, and the run goes on to its end.
  function offerFilesSafely() {
    try {
      offerFiles();
    } catch (e) {
      notes.push('The files could not all be offered: ' + e + '.');
      say(said);
    }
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
    thisProgram: program,  // the name its messages begin with
    noInitialRun: false,
    preRun: [() => {
      FS.mkdirTree(folder);
      FS.chdir(folder);
    }],
    onRuntimeInitialized: () => {
      // Against the pack as it came, so that what an earlier visit wrote is offered again too.
      before = filesOnDisk();
      restore();
      say('Running. Click the screen or press a key for sound.');
      keys.focus();
    },
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      if (!firstError) firstError = line;
    },
    // Why a run that failed did, in the program's own words (its first line on standard error).
    onExit: (code) => {
      const ended = program + ' ended with code ' + code + '.' + (code !== 0 && firstError ? ' ' + firstError : '');
      say(ended);
      sayFilesReady(ended + ' ', '');
      window.kivExitCode = code;
    },
    onAbort: (what) => {
      say(program + ' stopped: ' + what);
      window.kivAborted = true;
    },
    kivPage: {
      sleep,
      share: (writer) => {
        write = writer;
        told.forEach((value, index) => write(index, value));
      },
      // Rows [y, y + h) of the native frame, `width` x `height` RGBA at `at` in `buffer`.
      draw: (buffer, at, width, height, y, h) => {
        painter.rows(buffer, at, width, height, y, h);
        if (!window.kivFirstFrame) window.kivFirstFrame = performance.now();
      },
      // The border's colour as 0xRRGGBB, and the lights lit: 1 Num, 2 Caps, 4 Scroll.
      frame: (border, lit) => {
        frame.style.backgroundColor = '#' + (border & 0xFFFFFF).toString(16).padStart(6, '0');
        lights.forEach((light, i) => { light.hidden = (lit & (1 << i)) === 0; });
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
        say(program + ' has ended. A key at the DOS prompt closes it.');
        offerFilesSafely();
        sayFilesReady(program + ' has ended. ', ' A key at the DOS prompt closes it.');
        window.kivAtPrompt = true;
      },
      closed: (ansi) => {
        showClosing(ansi);
        if (!window.kivAtPrompt) offerFilesSafely();
        window.kivClosed = true;
      },
    },
  };
})();

#!/usr/bin/env python3
"""The pages in headless Chromium, driven through WebDriver as a person would use them.

  chromium_test.py SITE NATIVE_PROGRAM KEYS EXPECTED_APP
  chromium_test.py --intro SITE PACK

Serves SITE on 127.0.0.1. The first form opens joinapp's page, clicks the screen, types the key
script KEYS as WebDriver key events (each key once the program has read the one before, as the
trace tells), and checks: the application file the page offers and keeps is EXPECTED_APP byte
for byte, the screen shows what NATIVE_PROGRAM's screenshot after the same script shows, at
every pixel, and the sound started; it prints how soon the first frame came. The second opens the
intro's page with the sound dialog and a time limit in its URL, starts the sound with a click,
and checks that the page's trace and screenshot are those of the pack's TORKIV.EXE (in PACK)
after the same script and time, and that the screen shows that screenshot, the picture and the
scroller, at every pixel. Exits 77 (skipped) without chromium.
"""
import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

SKIP = 77


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(['chromedriver', '--port=%d' % self.port],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.call('GET', '/status')
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError('chromedriver did not start')
                time.sleep(0.05)
        # A profile of its own, by which the browser's processes are found again at the end.
        self.profile = tempfile.mkdtemp(prefix='kiv-chromium-')
        caps = {'browserName': 'chrome', 'goog:chromeOptions': {
            'args': ['--user-data-dir=' + self.profile, '--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=1800,1500',
                     '--autoplay-policy=user-gesture-required', '--force-device-scale-factor=1']}}
        self.session = self.call('POST', '/session', {'capabilities': {'alwaysMatch': caps}})['sessionId']

    def call(self, method, path, body=None):
        request = urllib.request.Request('http://127.0.0.1:%d%s' % (self.port, path), method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=120) as response:
            return json.loads(response.read())['value']

    def s(self, method, path, body=None):
        return self.call(method, '/session/%s%s' % (self.session, path), body)

    def run(self, script, *args):
        return self.s('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def run_async(self, script, *args):
        return self.s('POST', '/execute/async', {'script': script, 'args': list(args)})

    def wait_for(self, script, what, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            value = self.run(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for ' + what)
            time.sleep(0.02)

    def quit(self):
        try:
            self.s('DELETE', '')
        except OSError:
            pass
        finally:
            self.process.terminate()
            self.process.wait()
            # Whatever of this browser outlived its session ends with it.
            for pid in browser_processes(self.profile):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            shutil.rmtree(self.profile, ignore_errors=True)


def browser_processes(profile):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                arguments = f.read().split(b'\0')
        except OSError:
            continue
        if ('--user-data-dir=' + profile).encode() in arguments:
            found.append(int(entry))
    return found


# The script's named keys as WebDriver's key values.
NAMED = {'Enter': '\ue007', 'Esc': '\ue00c', 'Up': '\ue013', 'Down': '\ue015', 'Left': '\ue012',
         'Right': '\ue014', 'Home': '\ue011', 'End': '\ue010', 'Ins': '\ue016', 'Del': '\ue017',
         'Bksp': '\ue003', 'Tab': '\ue004', 'Space': ' '}


SHIFT = '\ue008'
SHIFTED = set('ABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_+{}|:"<>?')


def keystrokes(script):
    """Each keystroke of a key script of named keys and quoted text, in order."""
    out = []
    for line in script.splitlines():
        for quoted, name in re.findall(r'"((?:[^"\\]|\\.)*)"|(#.*|\S+)', line):
            if name.startswith('#'):
                break
            if name:
                if name not in NAMED:
                    raise ValueError('the browser test cannot press ' + name)
                out.append(NAMED[name])
            else:
                out.extend(re.sub(r'\\(.)', r'\1', quoted))
    return out


def read_keys(driver):
    return driver.run('''
        try {
          const text = new TextDecoder().decode(FS.readFile('/pack/TRACE.JSONL'));
          return (text.match(/"ev":"key"/g) || []).length;
        } catch (e) { return -1; }''')


# The screen as the page shows it (a screenshot of its box, what the compositor made of the
# canvas) against a PNG of the native screen. `strict` false lets the one cell of the text cursor
# differ: it blinks with the frame count, which typing in real time cannot match.
COMPARE = '''
const [png, strict, shot, done] = arguments;
const decode = (data) => new Promise((resolve) => {
  const image = new Image();
  image.onload = () => {
    const scratch = document.createElement('canvas');
    scratch.width = image.width; scratch.height = image.height;
    const sc = scratch.getContext('2d');
    sc.drawImage(image, 0, 0);
    resolve({width: image.width, height: image.height, data: sc.getImageData(0, 0, image.width, image.height).data});
  };
  image.src = 'data:image/png;base64,' + data;
});
Promise.all([decode(png), decode(shot)]).then(([image, screen]) => {
  const native = image.data, shown = screen.data;
  // The layout of host/compose.cpp: the largest 4:3 picture with its border, centred.
  const layout = (h) => { const w = Math.floor((h * 8 + 3) / 6); const b = Math.max(1, Math.floor((h + 12) / 24));
                          return {w: w, h: h, b: b, fw: w + 2 * b, fh: h + 2 * b}; };
  let low = 1, high = screen.height;
  while (low < high) { const mid = Math.floor((low + high + 1) / 2); const l = layout(mid);
                       if (l.fw <= screen.width && l.fh <= screen.height) low = mid; else high = mid - 1; }
  const l = layout(low);
  const px = Math.floor((screen.width - l.fw) / 2) + l.b, py = Math.floor((screen.height - l.fh) / 2) + l.b;
  let wrong = 0, first = '', cursor = '';
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      // The first screen pixel wholly inside this one: at 2x or more there is one for each.
      const W = image.width, H = image.height;
      const cx = Math.floor((x * l.w + W - 1) / W), cy = Math.floor((y * l.h + H - 1) / H);
      if ((cx + 1) * W > (x + 1) * l.w || (cy + 1) * H > (y + 1) * l.h) { ++wrong; first = first || 'scale ' + x + ',' + y; continue; }
      const tx = px + cx, ty = py + cy;
      const a = (y * image.width + x) * 4, b = (ty * screen.width + tx) * 4;
      if (native[a] !== shown[b] || native[a + 1] !== shown[b + 1] || native[a + 2] !== shown[b + 2]) {
        const cell = Math.floor(x / 9) + ',' + Math.floor(y / 16);
        if (!cursor && !strict) cursor = cell;
        if (cell !== cursor) { if (!wrong) first = x + ',' + y; ++wrong; }
      }
    }
  }
  done([wrong, first, image.width, image.height, Math.min(l.w / image.width, l.h / image.height)]);
});
'''


def screenshot(driver):
    """The screen's box as the page shows it, a PNG in base64."""
    screen = driver.s('POST', '/element', {'using': 'css selector', 'value': '#screen'})
    return driver.s('GET', '/element/%s/screenshot' % list(screen.values())[0])


def compare(driver, png, strict):
    return driver.run_async(COMPARE, png, strict, screenshot(driver))


def can_run(site, page):
    if not shutil.which('chromium') or not shutil.which('chromedriver'):
        print('chromium or chromedriver is not installed: the browser test is skipped')
        return False
    if not os.path.exists(os.path.join(site, page + '.wasm')):
        print('no site in %s (tools/web-build.sh makes it): the browser test is skipped' % site)
        return False
    return True


def serve(site):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def click_screen(driver):
    canvas = driver.s('POST', '/element', {'using': 'css selector', 'value': '#screen'})
    driver.s('POST', '/element/%s/click' % list(canvas.values())[0], {})


def page_file(driver, path):
    """A file of the page's disk, or None."""
    text = driver.run('''
        try { const b = FS.readFile(arguments[0]); let s = '';
              for (const c of b) s += String.fromCharCode(c); return btoa(s); } catch (e) { return null; }''', path)
    return None if text is None else base64.b64decode(text)


# The intro past its sound dialog (every default taken: the Sound Blaster) to the picture with
# the scroller under it, where the time limit stops it.
INTRO_KEYS = 'Enter Enter Enter Enter Enter'
INTRO_SECONDS = 30


def intro(site, pack):
    if not can_run(site, 'torkiv'):
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        for name in ('TORKIV.EXE', 'SBLASTER.000', 'TORKIV.000'):
            shutil.copy(os.path.join(pack, name), folder)
        native = subprocess.run(['./TORKIV.EXE', '--type=' + INTRO_KEYS, '--max-time=%d' % INTRO_SECONDS,
                                 '--trace=t.jsonl', '--screenshot=s.png'], cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(folder, 's.png'), 'rb') as f:
            png = f.read()
        with open(os.path.join(folder, 't.jsonl'), 'rb') as f:
            trace = f.read()
    assert b'"ev":"mode","mode":19' in trace, 'the native run never reached the picture'
    server = serve(site)
    driver = Driver()
    try:
        for way in WAYS:
            intro_drawn(driver, server, way, native, png, trace)
    finally:
        driver.quit()
        server.shutdown()
    return 0


# The two ways the page scales the picture: a canvas of the native size that the compositor
# scales (where WebGL runs on the CPU, as in headless Chromium), and WebGL with the sharp filter.
WAYS = ('canvas', 'gpu')


def drawn_as(driver, way, width, height):
    """The page draws `way`, the native frame `width` x `height` only."""
    got = driver.run('const p = document.getElementById("picture"); '
                     'return [window.kivDrawWay || null, p ? p.width : null, p ? p.height : null]')
    expected = [way, width, height] if way == 'canvas' else [way]
    assert got[:len(expected)] == expected, 'the page draws %r, not %r' % (got, expected)


def intro_drawn(driver, server, way, native, png, trace):
    """The intro's page drawn `way`: its trace, screenshot and screen as the native run's."""
    driver.s('POST', '/timeouts', {'script': 60000})
    url = 'http://127.0.0.1:%d/torkiv.html?type=%s&max-time=%d&trace=1&screenshot=1&draw=%s' % (
        server.server_address[1], urllib.parse.quote(INTRO_KEYS), INTRO_SECONDS, way)
    driver.s('POST', '/url', {'url': url})
    first = driver.wait_for('return window.kivFirstFrame || 0', 'the first frame')
    start = driver.run('return performance.timing.navigationStart - performance.timeOrigin')
    print('first frame %.0f ms after the page was asked for' % (first - start))
    click_screen(driver)
    driver.wait_for('return window.kivAudioStarted === true', 'the sound to start')
    driver.wait_for('return window.kivClosed === true', 'the time limit', timeout=INTRO_SECONDS * 10)
    code = driver.run('return window.kivExitCode')
    assert code == native.returncode, 'the page ended with %r, the native run with %r' % (code, native.returncode)
    assert page_file(driver, '/pack/TRACE.JSONL') == trace, 'the page\'s trace differs from the native one'
    assert page_file(driver, '/pack/SCREEN.PNG') == png, 'the page\'s screenshot differs from the native one'
    drawn_as(driver, way, 320, 200)
    wrong, where, width, height, scale = compare(driver, base64.b64encode(png).decode(), True)
    assert scale >= 2, 'the canvas is too small to compare (%.2fx)' % scale
    assert wrong == 0, '%s: %d of %dx%d pixels differ from the native screenshot, the first at %s' % (
        way, wrong, width, height, where)
    print('the intro\'s page ran past its sound dialog to the scroller: trace and screenshot as native, the '
          'screen drawn by %s shows the native %dx%d screen at %.2fx; sound started' % (way, width, height, scale))


def ways(site):
    """Either way of drawing shows the text screen as the page's own snap of it."""
    if not can_run(site, 'joinapp'):
        return SKIP
    server = serve(site)
    driver = Driver()
    try:
        driver.s('POST', '/timeouts', {'script': 60000})
        for way in WAYS:
            driver.s('POST', '/url', {'url': 'http://127.0.0.1:%d/joinapp.html?type=%s&snaps=SNAPS&draw=%s' % (
                server.server_address[1], urllib.parse.quote('Up Enter Enter snap menu'), way)})
            driver.wait_for('try { return FS.stat("/pack/SNAPS/menu.png").size > 0; } catch (e) { return false; }',
                            'the snap of the menu')
            drawn_as(driver, way, 720, 400)
            png = base64.b64encode(page_file(driver, '/pack/SNAPS/menu.png')).decode()
            shows_snap(driver, way, png, 'the snap')
            if way == 'gpu':
                # A GPU may drop the context and its texture; once it is back the menu is drawn again.
                driver.run('''const gl = document.getElementById('picture').getContext('webgl2');
                              const lose = gl.getExtension('WEBGL_lose_context');
                              lose.loseContext();
                              setTimeout(() => lose.restoreContext(), 200);''')
                driver.wait_for('return !document.getElementById("picture").getContext("webgl2").isContextLost()',
                                'the context to come back')
                shows_snap(driver, way, png, 'the snap after the context was lost')


    finally:
        driver.quit()
        server.shutdown()
    return 0


def shows_snap(driver, way, png, what):
    """The screen shows `png` (a snap taken as the frame was made) once the page drew it."""
    deadline = time.monotonic() + 60
    while True:
        wrong, where, width, height, scale = compare(driver, png, False)
        if wrong == 0 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    assert wrong == 0, '%s: %d of %dx%d pixels differ from %s, the first at %s' % (
        way, wrong, width, height, what, where)
    print('drawn by %s, the screen shows %s (%dx%d) at %.2fx' % (way, what, width, height, scale))


def kept_file(driver, name):
    """A file the joinapp page keeps in the browser, or None."""
    text = driver.run('return localStorage.getItem("kiv16/joinapp/" + arguments[0])', name)
    return None if text is None else base64.b64decode(text)


def kept_names(driver):
    return json.loads(driver.run('return localStorage.getItem("kiv16/joinapp/*") || "[]"'))


def status(driver):
    return driver.run('return document.getElementById("status").textContent')


def offered(driver):
    return driver.run('return [...document.querySelectorAll("#files li")].map(li => li.textContent)')


def wait_for_exit(driver, what, timeout=120):
    driver.wait_for('return window.kivExitCode !== undefined', what, timeout)
    return driver.run('return window.kivExitCode')


# Kept entries an earlier visit (or anyone with the browser's storage) may have left: only the
# plain name is put back on the disk, the others go.
BAD_NAMES = ['..', '.', 'A/B', '/pack/X.APP', 'A\\B', 'NUL\0X', 'LINE\nX', 'X' * 300, '', '*', 42, None]


def restore(site):
    """A stored name that is no plain file name is dropped with its bytes, and the page loads."""
    if not can_run(site, 'joinapp'):
        return SKIP
    server = serve(site)
    driver = Driver()
    try:
        url = 'http://127.0.0.1:%d/joinapp.html' % server.server_address[1]
        driver.s('POST', '/url', {'url': url})
        driver.wait_for('return window.kivFirstFrame || 0', 'the first frame')
        driver.run('''
            const [names, good] = arguments;
            for (const name of names) if (typeof name === 'string') localStorage.setItem('kiv16/joinapp/' + name, 'aGk=');
            localStorage.setItem('kiv16/joinapp/' + good, btoa('kept\\r\\n'));
            localStorage.setItem('kiv16/joinapp/*', JSON.stringify([...names, good, good]));''', BAD_NAMES, 'GOOD.APP')
        driver.s('POST', '/url', {'url': url})
        driver.wait_for('return window.kivFirstFrame || 0', 'the page to load past the kept names', timeout=60)
        assert 'Running' in status(driver), 'the status line says %r' % status(driver)
        assert page_file(driver, '/pack/GOOD.APP') == b'kept\r\n', 'GOOD.APP is not back on the disk'
        assert kept_names(driver) == ['GOOD.APP'], 'the kept names are now %r' % kept_names(driver)
        left = driver.run('''return Object.keys(localStorage).filter(k => k.startsWith('kiv16/joinapp/'))
                                                            .filter(k => k !== 'kiv16/joinapp/GOOD.APP' && k !== 'kiv16/joinapp/*')''')
        assert left == [], 'the bytes of dropped names stay: %r' % left
        print('the page loaded past %d unusable kept names, put GOOD.APP back and dropped the rest' % len(BAD_NAMES))
    finally:
        driver.quit()
        server.shutdown()
    return 0


# The query, the exit code, what the status line must say, what must be offered. A key script
# used up on the page gives the keyboard to the person, so each ends the program itself.
LINKS = [
    ('type=Up%20Enter%20Enter%20snap%20menu%20Esc&snaps=SNAPS&bogus=1&trace=yes', 0,
     ['ended with code 0', '"bogus=1" is ignored', '"trace=yes" is ignored'], ['SNAPS/menu.bin', 'SNAPS/menu.png']),
    ('type=Up%20Enter%20Enter%20snap%20menu%20Esc&snaps=../OUT&mem=', 0,
     ['ended with code 0', '"snaps=../OUT" is ignored', '"mem=" is ignored'], ['menu.bin', 'menu.png']),
    ('max-time=soon', 64, ['ended with code 64', 'joinapp: --max-time takes a number of seconds', 'not soon'], []),
]


def parameters(site):
    """Unknown or unusable parameters are said in the status line; the run reports its exit."""
    if not can_run(site, 'joinapp'):
        return SKIP
    server = serve(site)
    driver = Driver()
    try:
        for query, code, said, files in LINKS:
            driver.s('POST', '/url', {'url': 'http://127.0.0.1:%d/joinapp.html?%s' % (server.server_address[1], query)})
            got = wait_for_exit(driver, 'the exit of ?' + query)
            assert got == code, '?%s ended with %r, not %r' % (query, got, code)
            line = status(driver)
            for text in said:
                assert text in line, '?%s: the status line %r does not say %r' % (query, line, text)
            shown = offered(driver)
            for name in files:
                assert any(item.startswith(name + ' (') for item in shown), '?%s offers %r, not %s' % (query, shown, name)
            print('?%s: %s' % (query, line))
    finally:
        driver.quit()
        server.shutdown()
    return 0


def protected(site, keys_file, expected_file, native_program):
    """A link that types a form never replaces the application kept from an earlier visit."""
    if not can_run(site, 'joinapp'):
        return SKIP
    with open(keys_file) as f:
        script = f.read()
    with open(expected_file, 'rb') as f:
        expected = f.read()
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([native_program, '--keys=' + os.path.abspath(keys_file)], cwd=folder, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        name, = [n for n in os.listdir(folder) if n.endswith('.APP')]
    own = b'the application a person typed\r\n'
    server = serve(site)
    driver = Driver()
    try:
        base = 'http://127.0.0.1:%d/joinapp.html' % server.server_address[1]
        driver.s('POST', '/url', {'url': base})
        driver.wait_for('return window.kivFirstFrame || 0', 'the first frame')
        driver.run('''localStorage.setItem('kiv16/joinapp/' + arguments[0], arguments[1]);
                      localStorage.setItem('kiv16/joinapp/*', JSON.stringify([arguments[0]]));''',
                   name, base64.b64encode(own).decode())
        driver.s('POST', '/url', {'url': base + '?type=' + urllib.parse.quote(script)})
        code = wait_for_exit(driver, 'the typed form to end', timeout=300)
        assert code == 0, 'the typed form ended with %r' % code
        assert kept_file(driver, name) == own, 'the link replaced the kept ' + name
        others = [n for n in kept_names(driver) if n != name]
        assert len(others) == 1, 'kept: %r' % kept_names(driver)
        assert kept_file(driver, others[0]) == expected, 'the run\'s %s is not kept as %s' % (name, others[0])
        shown = offered(driver)
        assert all(any(item.startswith(n + ' (') for item in shown) for n in (name, others[0])), 'offered: %r' % shown
        # The same bytes again replace nothing and need no second name.
        driver.s('POST', '/url', {'url': base + '?type=' + urllib.parse.quote(script)})
        assert wait_for_exit(driver, 'the second typed form to end', timeout=300) == 0
        assert sorted(kept_names(driver)) == sorted([name, others[0]]), 'kept: %r' % kept_names(driver)
        # A reload puts both back on the disk.
        driver.s('POST', '/url', {'url': base})
        driver.wait_for('return window.kivFirstFrame || 0', 'the first frame after the reload')
        assert page_file(driver, '/pack/' + name) == own and page_file(driver, '/pack/' + others[0]) == expected
        print('the link kept its %s as %s beside the one kept before' % (name, others[0]))
    finally:
        driver.quit()
        server.shutdown()
    return 0


def main():
    if sys.argv[1] == '--intro':
        return intro(*sys.argv[2:4])
    if sys.argv[1] == '--ways':
        return ways(sys.argv[2])
    if sys.argv[1] == '--restore':
        return restore(sys.argv[2])
    if sys.argv[1] == '--links':
        return parameters(sys.argv[2])
    if sys.argv[1] == '--protected':
        return protected(*sys.argv[2:6])
    site, native_program, keys_file, expected_file = sys.argv[1:5]
    if not can_run(site, 'joinapp'):
        return SKIP
    with open(keys_file) as f:
        strokes = keystrokes(f.read())
    with open(expected_file, 'rb') as f:
        expected = f.read()
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([native_program, '--keys=' + os.path.abspath(keys_file), '--screenshot=s.png'],
                       cwd=folder, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, 's.png'), 'rb') as f:
            png = base64.b64encode(f.read()).decode()

    server = serve(site)
    driver = Driver()
    try:
        driver.s('POST', '/timeouts', {'script': 60000})
        url = 'http://127.0.0.1:%d/joinapp.html?trace=1' % server.server_address[1]
        driver.s('POST', '/url', {'url': url})
        first = driver.wait_for('return window.kivFirstFrame || 0', 'the first frame')
        start = driver.run('return performance.timing.navigationStart - performance.timeOrigin')
        print('first frame %.0f ms after the page was asked for' % (first - start))
        click_screen(driver)
        driver.wait_for('return window.kivAudioStarted === true', 'the sound to start')
        for count, stroke in enumerate(strokes, 1):
            # A person holds Shift for what the US layout types with it; WebDriver does not.
            press = [{'type': 'keyDown', 'value': stroke}, {'type': 'keyUp', 'value': stroke}]
            if stroke in SHIFTED:
                press = [{'type': 'keyDown', 'value': SHIFT}] + press + [{'type': 'keyUp', 'value': SHIFT}]
            driver.s('POST', '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': press}]})
            deadline = time.monotonic() + 60
            while read_keys(driver) < count and not driver.run('return window.kivClosed === true'):
                if time.monotonic() > deadline:
                    raise AssertionError('the program did not read keystroke %d' % count)
                time.sleep(0.01)
        # As in DOS, the last screen stays under the prompt until a key; the files are offered
        # meanwhile.
        driver.wait_for('return window.kivAtPrompt === true', 'the DOS prompt after the program')
        assert not driver.run('return window.kivClosed === true'), 'the page did not wait at the prompt'
        links = driver.run('return [...document.querySelectorAll("#files a")].map(a => a.download)')
        app = [name for name in links if name.endswith('.APP')]
        assert len(app) == 1, 'the page offers %r' % links
        # The list lies below the picture: the status line says the file is ready and where.
        line = status(driver)
        assert app[0] in line and 'ready to download' in line and 'below the picture' in line, \
            'the status line says %r' % line
        kept = driver.run('return localStorage.getItem("kiv16/joinapp/" + arguments[0])', app[0])
        assert kept is not None, app[0] + ' is not kept in the browser'
        assert base64.b64decode(kept) == expected, app[0] + ' differs from ' + expected_file
        offered = driver.run_async('''
            const done = arguments[1];
            fetch(document.querySelector('#files a[download="' + arguments[0] + '"]').href)
              .then(r => r.arrayBuffer()).then(b => { let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); done(btoa(s)); });''',
                                   app[0])
        assert base64.b64decode(offered) == expected, 'the download of %s differs' % app[0]
        wrong, _, _, _, _ = compare(driver, png, False)
        assert wrong > 0, 'the canvas shows no prompt under the last screen'
        press = [{'type': 'keyDown', 'value': NAMED['Enter']}, {'type': 'keyUp', 'value': NAMED['Enter']}]
        driver.s('POST', '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': press}]})
        driver.wait_for('return window.kivClosed === true', 'the program to end')
        code = driver.run('return window.kivExitCode')
        assert code == 0, 'the program ended with %r' % code
        # Closed, the canvas shows the screen as the program left it.
        wrong, where, width, height, scale = compare(driver, png, False)
        assert scale >= 2, 'the canvas is too small to compare (%.2fx)' % scale
        assert wrong == 0, '%d of %dx%d pixels differ from the native screenshot, the first at %s' % (
            wrong, width, height, where)
        # A reload finds the file on the program's disk again.
        driver.s('POST', '/url', {'url': url})
        driver.wait_for('return window.kivFirstFrame || 0', 'the first frame after the reload')
        assert page_file(driver, '/pack/' + app[0]) == expected, app[0] + ' is not back after a reload'
        # Text an input method composes reaches the program in code page 437: é is 82h.
        click_screen(driver)
        driver.s('POST', '/goog/cdp/execute', {'cmd': 'Input.imeSetComposition',
                                               'params': {'text': 'e', 'selectionStart': 1, 'selectionEnd': 1}})
        driver.s('POST', '/goog/cdp/execute', {'cmd': 'Input.insertText', 'params': {'text': '\u00e9'}})
        driver.wait_for('''
            try { return new TextDecoder().decode(FS.readFile('/pack/TRACE.JSONL')).includes('"ev":"key","char":130');
            } catch (e) { return false; }''', 'the composed character to reach the program', timeout=30)
        print('%s offered, kept and back after a reload; the canvas shows the native %dx%d screen at %.2fx; sound '
              'started; a composed character arrived'
              % (app[0], width, height, scale))
    finally:
        driver.quit()
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())

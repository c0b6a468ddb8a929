#!/usr/bin/env python3
"""What a page costs while its program waits or its fire burns, in headless Chromium.

  web/idle_bench.py SITE [--seconds=20] [--repeats=3] [--scene=NAME...]

Serves SITE on 127.0.0.1, opens a page with a key script that brings its program to a waiting
scene, lets it settle, then reads the CPU time of every process of that browser (renderer, GPU,
audio, the browser itself) over the measured seconds, from /proc/PID/stat. Prints the share of a
core of each kind of process and of all of them, the median of the repeats, and the load average
of the machine, and the scene's budget where it has one. Time figures on a shared machine are
noisy: compare medians taken side by side.
"""
import functools
import http.server
import os
import signal
import statistics
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_test import Driver  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')

# netapp's answers up to its fire demo, as bench/run gives them.
NETAPP_ANSWERS = (
    'Enter wait 3s ' + 'Enter ' * 14 +
    'wait 1s Enter wait 1s Enter Enter Enter wait 1s Enter wait 1s Enter wait 1s Enter')

# name, page, key script, whether the sound is started with a click, seconds to reach the scene,
# budget in % of a core (None for none). A person has pressed a key by the time a program waits
# for one, and that starts the sound.
SCENES = [
    ('joinapp menu, still', 'joinapp', 'Up Enter Enter', True, 4, None),
    ('joinapp menu, music', 'joinapp', 'Down Enter Enter', True, 4, 4.0),
    ('intro scroller, music', 'torkiv', 'Enter Enter Enter Enter Enter', True, 28, None),
    ('flames fire', 'flames', '', True, 3, 8.0),
    ('netapp fire, music', 'netapp', 'Enter "h" Enter "fire.app" ' + NETAPP_ANSWERS, True, 14, 8.0),
]


def children_of(root):
    """root and every process below it."""
    parents = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(parents.get(pid, []))
    return found


def kind_of(pid):
    """The kind of a browser process: browser, renderer, gpu-process, utility:audio ..."""
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            # Chromium's children rewrite their title: the arguments may come as one string.
            arguments = f.read().replace(b'\0', b' ').decode(errors='replace').split()
    except OSError:
        return None
    if not arguments or 'chrom' not in os.path.basename(arguments[0]):
        return None
    kind = next((a[7:] for a in arguments if a.startswith('--type=')), 'browser')
    if kind == 'utility':
        sub = next((a.split('=', 1)[1] for a in arguments if a.startswith('--utility-sub-type=')), '')
        kind += ':' + sub.split('.')[-1]
    return kind


def cpu_ticks(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except OSError:
        return None


def measure(driver, base, page, keys, click, settle, seconds):
    url = '%s/%s.html' % (base, page) + ('?type=' + urllib.parse.quote(keys) if keys else '')
    driver.s('POST', '/url', {'url': url})
    driver.wait_for('return window.kivFirstFrame || 0', 'the first frame')
    if click:
        canvas = driver.s('POST', '/element', {'using': 'css selector', 'value': '#screen'})
        driver.s('POST', '/element/%s/click' % list(canvas.values())[0], {})
        driver.wait_for('return window.kivAudioStarted === true', 'the sound to start')
    time.sleep(settle)
    processes = {pid: kind_of(pid) for pid in children_of(driver.process.pid)}
    processes = {pid: kind for pid, kind in processes.items() if kind}
    start = {pid: cpu_ticks(pid) for pid in processes}
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    shares = {}
    for pid, kind in processes.items():
        now = cpu_ticks(pid)
        if now is None or start[pid] is None:
            continue
        shares[kind] = shares.get(kind, 0.0) + 100.0 * (now - start[pid]) / TICKS / elapsed
    return shares


def main():
    # Stopped from outside, the browser still goes with us.
    signal.signal(signal.SIGTERM, lambda *unused: sys.exit(1))
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    options = dict(a[2:].split('=', 1) for a in sys.argv[1:] if a.startswith('--') and '=' in a)
    site = args[0] if args else 'build/web'
    seconds = float(options.get('seconds', 20))
    repeats = int(options.get('repeats', 3))
    wanted = [a.split('=', 1)[1] for a in sys.argv[1:] if a.startswith('--scene=')]

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = 'http://127.0.0.1:%d' % server.server_address[1]
    print('load average %.2f %.2f %.2f at the start' % os.getloadavg(), flush=True)
    try:
        over = False
        for name, page, keys, click, settle, budget in SCENES:
            if wanted and not any(w in name for w in wanted):
                continue
            runs = []
            for _ in range(repeats):
                # A browser of its own for each run, as a visitor's fresh tab.
                driver = Driver()
                try:
                    driver.s('POST', '/timeouts', {'script': 60000})
                    runs.append(measure(driver, base, page, keys, click, settle, seconds))
                finally:
                    driver.quit()
            kinds = sorted({k for r in runs for k in r})
            totals = [sum(r.values()) for r in runs]
            parts = ', '.join('%s %.2f' % (k, statistics.median(r.get(k, 0.0) for r in runs)) for k in kinds)
            median = statistics.median(totals)
            said = '' if budget is None else ' (budget %.1f%s)' % (budget, ', OVER' if median > budget else '')
            over = over or (budget is not None and median > budget)
            print('%-24s %5.2f %% of a core%s (median of %d: %s; by process: %s); load %.2f' % (
                name, median, said, repeats, ' '.join('%.2f' % t for t in totals), parts,
                os.getloadavg()[0]), flush=True)
    finally:
        server.shutdown()
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main())

"""The door frontend with real parts on 127.0.0.1: callers over telnet (and raw bytes) against
doors started per connection by systemd-socket-activate, or on a socket of their own, with
pyte as the caller's terminal. Run by ctest with KIV_PACK (the built pack) set."""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller  # noqa: E402

PACK = os.environ.get("KIV_PACK", "")
SCENARIOS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def ansi(pc):
    return (pc & 0x0A) | (pc & 1) << 2 | (pc & 4) >> 2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def script(name):
    with open(os.path.join(SCENARIOS, name), encoding="utf-8") as f:
        return f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class DoorCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kiv-door-")
        self.pack = os.path.join(self.dir, "pack")
        shutil.copytree(PACK, self.pack, symlinks=True)
        self.inbox = os.path.join(self.dir, "inbox")
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def without_fire(self):
        os.remove(os.path.join(self.pack, "flames.exe"))

    def native(self, program, keys, *extra):
        """The same script run headless in a pack of its own: its files and its last screen."""
        where = os.path.join(self.dir, "native")
        shutil.copytree(self.pack, where, symlinks=True)
        before = set(os.listdir(where))
        run = subprocess.run([os.path.join(where, program), "--frontend=headless", "--keys=" + keys,
                              "--dump=" + os.path.join(self.dir, "native.bin"), *extra],
                             cwd=where, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        files = {n: read(os.path.join(where, n)) for n in set(os.listdir(where)) - before}
        return run.returncode, files, read(os.path.join(self.dir, "native.bin"))

    def service(self, program, *args):
        """systemd-socket-activate accepting on a port of ours, a door a connection."""
        port = free_port()
        p = subprocess.Popen(["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % port,
                              "./" + program, "--frontend=door", "--inbox=" + self.inbox, *args],
                             cwd=self.pack, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.procs.append(p)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        # That probe was a caller too, who hung up at once: its door ends by itself.
        return port

    def door(self, program, *args, telnet=True, drop=None, pass_socket=False):
        """A door on one end of a socket pair: the caller on the other (inetd's way, or the
        socket a DOOR32.SYS names)."""
        ours, theirs = socket.socketpair()
        extra = ["--telnet=" + ("on" if telnet else "off")]
        if drop is not None:
            path = os.path.join(self.dir, "door32.sys")
            with open(path, "w", newline="") as f:
                f.write("\r\n".join(drop.replace("HANDLE", str(theirs.fileno())).split("\n")) + "\r\n")
            extra.append("--door=" + path)
        p = subprocess.Popen(["./" + program, "--frontend=door", "--inbox=" + self.inbox, *extra, *args],
                             cwd=self.pack, stdin=subprocess.DEVNULL if pass_socket else theirs,
                             stdout=subprocess.DEVNULL if pass_socket else theirs, stderr=subprocess.PIPE,
                             pass_fds=[theirs.fileno()] if pass_socket else [])
        theirs.close()
        self.procs.append(p)
        return p, caller.Caller(0, telnet=telnet, sock=ours)

    def ended(self, p, most=60):
        try:
            return p.wait(timeout=most)
        except subprocess.TimeoutExpired:
            self.fail("the door did not end")

    def inbox_files(self):
        return {n: read(os.path.join(self.inbox, n)) for n in os.listdir(self.inbox)
                if n != "kiv-door.log" and not n.startswith(".")}

    def assertScreenIs(self, c, dump):
        """pyte's screen against the native text page, colours as the nearest of the sixteen
        (the default palette's colours are those sixteen themselves)."""
        wrong = []
        for y in range(25):
            for x in range(80):
                code, attribute = dump[(y * 80 + x) * 2], dump[(y * 80 + x) * 2 + 1]
                cell = c.screen.buffer[y][x]
                fg, bg = attribute & 15, (attribute >> 4) & 7
                want_char = " " if code in (0, 0x20, 0xFF) else caller.cp437_text(bytes([code]))
                # pyte keeps no blink: bright and the colours are what it can tell.
                got = (cell.fg, cell.bg, cell.bold)
                want = (NAMES[ansi(fg) & 7], NAMES[ansi(bg)], fg >= 8)
                if want_char != " " and code >= 0x20 and code != 0x7F and cell.data != want_char:
                    wrong.append((x, y, cell.data, want_char))
                elif want_char != " " and got != want:
                    wrong.append((x, y, got, want))
                elif want_char == " " and cell.bg != want[1]:
                    wrong.append((x, y, cell.bg, want[1]))
        self.assertEqual(wrong[:10], [])


class Forms(DoorCase):
    def test_joinapp_form_over_telnet_is_the_native_run(self):
        keys = os.path.join(SCENARIOS, "joinapp", "ansi.keys")
        code, files, dump = self.native("joinapp", keys)
        port = self.service("joinapp")
        c = caller.Caller(port)
        c.settle(quiet=1)
        self.assertIn((caller.WILL, caller.ECHO), c.options)
        self.assertIn((caller.DO, caller.NAWS), c.options)
        c.type_script(script("joinapp/ansi.keys"))
        self.assertTrue(c.wait_closed())
        self.assertEqual(self.wait_for_files(1), files)
        self.assertScreenIs(c, dump)

    def wait_for_files(self, count, most=30):
        deadline = time.monotonic() + most
        while time.monotonic() < deadline:
            if os.path.isdir(self.inbox) and len(self.inbox_files()) >= count and not [
                    n for n in os.listdir(self.inbox) if n.startswith(".")]:
                return self.inbox_files()
            time.sleep(0.1)
        return self.inbox_files() if os.path.isdir(self.inbox) else {}

    def test_netapp_questionnaire_over_telnet_is_the_native_run(self):
        self.without_fire()
        keys = os.path.join(SCENARIOS, "netapp", "answers.keys")
        code, files, dump = self.native("netapp", keys)
        p, c = self.door("netapp")
        c.settle(quiet=1)
        c.type_script(script("netapp/answers.keys"), quiet=0.6)
        self.assertEqual(self.ended(p), code)
        c.wait_closed()
        self.assertEqual(self.inbox_files(), files)

    def test_a_socket_named_by_door32_sys(self):
        drop = "2\nHANDLE\n38400\nSome BBS 1.0\n7\nAda Byron\nNight Owl\n10\n30\n1\n4"
        p, c = self.door("joinapp", drop=drop, pass_socket=True)
        c.settle(quiet=1)
        c.type_script(script("joinapp/ansi.keys"))
        self.assertEqual(self.ended(p), 0)
        self.assertEqual(self.inbox_files(), {"NightOwl.APP": read(os.path.join(SCENARIOS, "joinapp", "ansi.APP"))})
        log = read(os.path.join(self.inbox, "kiv-door.log")).decode()
        self.assertRegex(log, r"^\S+Z\tnode 4\tuser Night Owl\tjoinapp\tNightOwl\.APP\tfinished\n$")

    def test_raw_stdio_without_telnet(self):
        p, c = self.door("joinapp", telnet=False)
        c.settle(quiet=1)
        self.assertNotIn(b"\xff", bytes(c.raw))
        c.type_script(script("joinapp/ansi.keys"))
        self.assertEqual(self.ended(p), 0)
        self.assertEqual(self.inbox_files(), {"NightOwl.APP": read(os.path.join(SCENARIOS, "joinapp", "ansi.APP"))})


class Ends(DoorCase):
    def test_hang_up_mid_form_keeps_what_was_typed(self):
        p, c = self.door("joinapp")
        c.settle(quiet=1)
        c.type_script('Up Enter\nEnter\nEnter\n"Night.Owl 2" Enter\n"John" Enter\n')
        c.hang_up()
        self.assertEqual(self.ended(p), 84)
        files = self.inbox_files()
        self.assertEqual(list(files), ["NightOwl.APP"])
        self.assertIn(b"John", files["NightOwl.APP"])
        self.assertEqual([n for n in os.listdir(self.inbox) if n.startswith(".")], [])

    def test_hang_up_during_a_fade_and_during_the_fire(self):
        # The fade after the sound menu, and netapp's fire at its end.
        p, c = self.door("joinapp")
        c.settle(quiet=1)
        c.send(b"\x1b[A\r\x00")
        c.pump(0.05)
        c.hang_up()
        self.assertEqual(self.ended(p), 84)
        p, c = self.door("netapp")
        c.settle(quiet=1)
        steps = script("netapp/answers.keys")
        c.type_script(steps, quiet=0.6)
        c.settle(quiet=1)
        c.hang_up()
        self.assertEqual(self.ended(p), 84)
        # netapp writes its file after the fire, so a caller gone during it leaves none; the
        # caller's folder goes all the same.
        self.assertEqual([n for n in os.listdir(self.inbox) if n.startswith(".")], [])

    def test_idle_caller(self):
        p, c = self.door("joinapp", "--idle=0.02")
        c.settle(quiet=0.2)
        self.assertEqual(self.ended(p), 83)
        c.wait_closed(10)
        self.assertIn("No key for too long", "\n".join(c.screen.display))

    def test_time_left_from_the_drop_file(self):
        drop = "2\n-1\n0\nSome BBS 1.0\n7\nAda Byron\nNight Owl\n10\n1\n1\n2"
        p, c = self.door("joinapp", drop=drop)
        start = time.monotonic()
        c.settle(quiet=1)
        c.type_script('Up Enter\nEnter\nEnter\n"Night.Owl 2" Enter\n')
        self.assertEqual(self.ended(p, 120), 82)
        self.assertGreater(time.monotonic() - start, 55)
        c.wait_closed(10)
        self.assertIn("Your time is up", "\n".join(c.screen.display))
        self.assertEqual(list(self.inbox_files()), ["NightOwl.APP"])


class Hostile(DoorCase):
    def test_hostile_input_ends_nothing_and_leaks_nothing(self):
        rng = random.Random(23)
        p, c = self.door("joinapp", "--idle=0.5")
        c.settle(quiet=1)
        c.type_script('Up Enter\nEnter\nEnter\n"Night.Owl 2" Enter\n')
        # Telnet floods, a huge window, a 1 MB paste with escapes in it: the door stays on them.
        floods = [
            bytes([255, 251, 31] * 2000) + bytes([255, 250]) + bytes(rng.randrange(255) for _ in range(5000)) +
            bytes([255, 240]),
            caller.Caller.naws(65535, 65535) + bytes([255, 250, 31]) + b"\xff\xff" * 3000 + bytes([255, 240]),
            b"\x1b[31m\x1b]0;title\x07\x1b[6n" + b"x" * (1 << 20),
        ]
        for flood in floods:
            c.send_raw(flood)
            c.settle(quiet=0.3, most=20)
        self.assertIsNone(p.poll())
        c.send_raw(caller.Caller.naws(80, 25))
        c.settle(quiet=0.5)
        # Random bytes are random keys too: Esc and Ctrl+C may well end the program, never crash it.
        try:
            c.send_raw(bytes(rng.randrange(256) for _ in range(20000)))
            c.settle(quiet=0.5)
        except OSError:
            pass
        c.hang_up()
        self.assertIn(self.ended(p), (0, 84, 130))
        # What reached the file is typed text, never a telnet command or an escape's bytes.
        for name, data in self.inbox_files().items():
            self.assertNotIn(b"\xff\xfb", data, name)
            self.assertNotIn(b"\x1b", data, name)


class Nodes(DoorCase):
    def test_twenty_callers_half_with_one_handle(self):
        port = self.service("joinapp")
        form = script("joinapp/ansi.keys")
        results = []

        def call(n):
            own = form if n % 2 == 0 else form.replace('"Night.Owl 2"', '"Caller%02d"' % n)
            c = caller.Caller(port)
            c.settle(quiet=1.5)
            c.type_script(own, quiet=0.8)
            results.append(c.wait_closed(120))

        threads = [threading.Thread(target=call, args=(n,)) for n in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(600)
        self.assertEqual(results, [True] * 20)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(self.inbox_files()) < 20:
            time.sleep(0.2)
        files = self.inbox_files()
        want = read(os.path.join(SCENARIOS, "joinapp", "ansi.APP"))
        owls = sorted(n for n in files if n.startswith("NightOwl"))
        self.assertEqual(owls, sorted(["NightOwl.APP"] + ["NightOwl-%d.APP" % k for k in range(2, 11)]))
        for n in owls:
            self.assertEqual(files[n], want, n)
        self.assertEqual(len(files), 20)
        log = read(os.path.join(self.inbox, "kiv-door.log")).decode().splitlines()
        self.assertEqual(len(log), 20)


class SlowLine(DoorCase):
    def test_a_2400_baud_caller_sees_the_latest_screen(self):
        p, c = self.door("joinapp", "--baud=2400")
        c.settle(quiet=2, most=60)
        first = c.received
        # A full screen at 2400 baud takes seconds; what goes out is bounded by the line.
        c.type_script('Up Enter\n', quiet=2)
        c.wait_for("PRESS ENTER", most=60)
        c.type_script("Enter\n", quiet=3)
        self.assertTrue(c.wait_for("Application", most=60))
        rss = [int(open("/proc/%d/status" % p.pid).read().split("VmRSS:")[1].split()[0])]
        for _ in range(3):
            c.settle(quiet=1, most=5)
            rss.append(int(open("/proc/%d/status" % p.pid).read().split("VmRSS:")[1].split()[0]))
        self.assertLess(max(rss) - min(rss), 2048, rss)
        self.assertGreater(c.received, first)
        c.hang_up()
        self.assertEqual(self.ended(p), 84)


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main()

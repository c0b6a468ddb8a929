"""A BBS caller for the door's tests: a telnet client on 127.0.0.1 with pyte as its terminal.

It answers the door's telnet options as a caller's program does, tells its window's size,
types the keys of a key script (the same grammar as --keys, the named keys as ANSI-BBS
terminals send them) and keeps the screen as the caller would see it, code page 437 and all.
"""
import re
import select
import socket
import time

import pyte

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
NAWS, BINARY, ECHO, SGA = 31, 0, 1, 3

# Code page 437 as the PC draws it, above 7Fh; below, the controls stay controls as in a terminal.
CP437_HIGH = (
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌"
    "█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)


def cp437_text(data):
    return "".join(chr(b) if b < 0x80 else CP437_HIGH[b - 0x80] for b in data)


KEYS = {
    "Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C", "Left": b"\x1b[D",
    "Home": b"\x1b[H", "End": b"\x1b[F", "Ins": b"\x1b[2~", "Del": b"\x1b[3~",
    "PgUp": b"\x1b[5~", "PgDn": b"\x1b[6~", "Bksp": b"\x7f", "Tab": b"\t",
    "Enter": b"\r\x00", "Esc": b"\x1b", "Space": b" ",
}


def script_steps(text):
    """The key script's lines as lists of ('bytes', b) and ('wait', seconds)."""
    steps = []
    for line in text.splitlines():
        line = re.sub(r'\s+#.*$|^#.*$', "", line)
        tokens = re.findall(r'"(?:[^"\\]|\\.)*"|\S+', line)
        step = []
        i = 0
        while i < len(tokens):
            t = tokens[i]
            if t.startswith('"'):
                step.append(("bytes", t[1:-1].encode("cp437")))
            elif t == "wait":
                i += 1
                v = tokens[i]
                step.append(("wait", float(v[:-2]) / 1000 if v.endswith("ms") else float(v.rstrip("s"))))
            elif t in KEYS:
                step.append(("bytes", KEYS[t]))
            else:
                raise ValueError("no such key in the caller: " + t)
            i += 1
        if step:
            steps.append(step)
    return steps


class Caller:
    def __init__(self, port, columns=80, rows=25, telnet=True, sock=None):
        self.sock = sock or socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.setblocking(False)
        self.telnet = telnet
        self.columns, self.rows = columns, rows
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.received = 0
        self.raw = bytearray()
        self.closed = False
        self._iac = bytearray()
        self.options = set()

    # The caller's side of telnet: yes to what the door offers and asks, the size at once.
    def _telnet(self, data):
        out = bytearray()
        reply = bytearray()
        buf = self._iac + data
        self._iac = bytearray()
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != IAC or not self.telnet:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                self._iac = buf[i:]
                break
            verb = buf[i + 1]
            if verb == IAC:
                out.append(IAC)
                i += 2
            elif verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(buf):
                    self._iac = buf[i:]
                    break
                opt = buf[i + 2]
                if verb == DO and opt == NAWS:
                    reply += bytes([IAC, WILL, NAWS])
                    reply += self.naws(self.columns, self.rows)
                elif verb == DO:
                    reply += bytes([IAC, WILL if opt in (BINARY,) else WONT, opt])
                elif verb == WILL:
                    reply += bytes([IAC, DO if opt in (ECHO, SGA, BINARY) else DONT, opt])
                self.options.add((verb, opt))
                i += 3
            else:
                i += 2
        if reply:
            self.send_raw(bytes(reply))
        return bytes(out)

    @staticmethod
    def naws(columns, rows):
        body = bytes([NAWS, columns >> 8, columns & 255, rows >> 8, rows & 255]).replace(b"\xff", b"\xff\xff")
        return bytes([IAC, SB]) + body + bytes([IAC, SE])

    def send(self, data):
        self.send_raw(data.replace(b"\xff", b"\xff\xff") if self.telnet else data)

    def send_raw(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + 60
        while view:
            try:
                n = self.sock.send(view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.sock], [], 1)
            if time.monotonic() > deadline:
                raise TimeoutError("the door takes no input")

    def pump(self, timeout):
        """Reads what is there within `timeout`; False once the door has closed the line."""
        if self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return True
        try:
            data = self.sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return True
        except (ConnectionResetError, OSError):
            self.closed = True
            return False
        if not data:
            self.closed = True
            return False
        self.received += len(data)
        data = self._telnet(data)
        self.raw += data
        self.stream.feed(cp437_text(data))
        return True

    def settle(self, quiet=0.4, most=15.0):
        """Reads until the door has sent nothing for `quiet` seconds (or `most` have passed)."""
        start = time.monotonic()
        last = start
        count = self.received
        while time.monotonic() - start < most:
            if not self.pump(0.05):
                return
            if self.received != count:
                count = self.received
                last = time.monotonic()
            elif time.monotonic() - last >= quiet:
                return

    def wait_for(self, text, most=30.0):
        deadline = time.monotonic() + most
        while time.monotonic() < deadline:
            if any(text in line for line in self.screen.display):
                return True
            if not self.pump(0.1):
                return any(text in line for line in self.screen.display)
        return False

    def wait_closed(self, most=60.0):
        deadline = time.monotonic() + most
        while time.monotonic() < deadline:
            if not self.pump(0.2):
                return True
        return False

    def type_script(self, text, quiet=0.4):
        for step in script_steps(text):
            for kind, value in step:
                if kind == "wait":
                    self.settle(quiet=max(quiet, value))
                else:
                    self.send(value)
                    if value == b"\x1b":
                        time.sleep(0.15)  # Esc alone is told by the pause after it
            self.settle(quiet=quiet)

    def hang_up(self):
        self.sock.close()
        self.closed = True

    def cells(self):
        """Each row as (char, fg, bg, bold, blink) tuples."""
        rows = []
        for y in range(self.rows):
            line = self.screen.buffer[y]
            rows.append([(line[x].data, line[x].fg, line[x].bg, line[x].bold, line[x].blink) for x in range(self.columns)])
        return rows

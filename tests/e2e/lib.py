"""Helpers for end-to-end tests of the built program, run inside ns-run.sh.

    fixture = Fixture()                      # the fixture server of this namespace
    app = App.start(binary, fixture)         # the program, with throwaway XDG folders
    app.wait_log("Application setup complete")
    win = app.window()                       # its X window
    fixture.wait_report("load")              # what the page reported
    win.close(); app.wait_exit()             # WM_DELETE_WINDOW, then the exit code

Every wait has a timeout and raises Timeout with what it was waiting for.
"""
import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

# [2024-01-02T03:04:05Z INFO  target] message
LOG_LINE = re.compile(r"^\[(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z) (ERROR|WARN |INFO |DEBUG|TRACE) ([^\]]+)\] (.*)$")


HERE = Path(__file__).resolve().parent


def site_hosts():
    """The hosts that the fixture serves, from fixture/hosts.txt."""
    lines = (HERE / "fixture" / "hosts.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


class Timeout(AssertionError):
    pass


# The least time any wait gives. A wait's bound only ends a test that would otherwise hang: on a
# busy machine a window, a page or the program may take many times longer than on a quiet one,
# and a wait returns as soon as its condition holds.
MIN_WAIT = 20.0


def wait_until(what, predicate, timeout=10.0, interval=0.05):
    """Polls predicate until it returns something truthy, and returns that."""
    timeout = max(timeout, MIN_WAIT)
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def run_in_namespace():
    """Runs the calling script again inside ns-run.sh, with an X display of its own, unless it
    already runs there (for the benchmarks, which start themselves)."""
    if "E2E_STATE" not in os.environ:
        os.execvp("bash", ["bash", str(HERE / "ns-run.sh"), "--own-display", sys.executable, *sys.argv])


def require_display():
    """Ends the test as skipped (exit code 77) when there is no X display to use."""
    if not os.environ.get("DISPLAY"):
        print("SKIP: end-to-end tests need an X display (DISPLAY); scripts/test.sh starts one", file=sys.stderr)
        sys.exit(77)


def _read_jsonl(path):
    try:
        text = path.read_text()
    except FileNotFoundError:
        return []
    # A line being written is not complete yet: leave it for the next read.
    return [json.loads(line) for line in text.split("\n")[:-1] if line]


def _matcher(match):
    if callable(match):
        return match
    return lambda r: r.get("kind") == match


class Fixture:
    """The fixture server of the surrounding ns-run.sh: its reports and page requests."""

    def __init__(self, state=None):
        state = state or os.environ.get("E2E_STATE")
        if not state:
            raise RuntimeError("E2E_STATE is not set: run the test through tests/e2e/ns-run.sh")
        self.state = Path(state)

    def reports(self, match=None, since=0):
        """Reports from pages and probes, oldest first; match is a kind or a predicate."""
        found = _read_jsonl(self.state / "reports.jsonl")[since:]
        return [r for r in found if match is None or _matcher(match)(r)]

    def requests(self, match=None, since=0):
        """Page requests (method, scheme, host, path, cookie), oldest first."""
        found = _read_jsonl(self.state / "requests.jsonl")[since:]
        return [r for r in found if match is None or match(r)]

    def mark(self):
        """A point in the reports to pass as since=, so that a wait sees only what comes after."""
        return len(_read_jsonl(self.state / "reports.jsonl"))

    def wait_report(self, match, timeout=10.0, since=0):
        """The first report at or after since that matches (a kind or a predicate)."""
        found = wait_until(f"a report {match if isinstance(match, str) else 'matching'} from the fixture",
                           lambda: self.reports(match, since), timeout)
        return found[0]

    def post(self, report):
        """Adds a report as a page would (a probe can act on it, e.g. a "command")."""
        body = json.dumps(report).encode()
        req = urllib.request.Request("http://www.daviruz.com/__report", body, {"Content-Type": "application/json"})
        urllib.request.urlopen(req, timeout=5).read()

    def set_probe(self, script):
        """JavaScript that every fixture page loads from now on, after the site's own script;
        window.fixture.report(kind, data) sends a report."""
        path = self.state / "probe.js"
        part = path.with_suffix(".part")
        part.write_text(script)
        part.replace(path)


class App:
    """A process of the program with throwaway XDG folders; its standard error is collected."""

    def __init__(self, proc, home):
        self.proc = proc
        self.home = home
        self._lines = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    @classmethod
    def start(cls, binary, fixture, args=(), env=None, home=None):
        """Starts binary. home keeps the XDG folders (config, data, cache) between starts; by
        default each start gets new ones inside the run's folder."""
        if home is None:
            home = Path(tempfile.mkdtemp(prefix="home.", dir=fixture.state))
        home = Path(home)
        full = dict(os.environ)
        full.update(XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                    XDG_CACHE_HOME=str(home / "cache"), NO_AT_BRIDGE="1")
        # GStreamer's plugin registry is the same for every start: keep it across runs.
        if os.environ.get("E2E_CACHE") and "GST_REGISTRY" not in full:
            full["GST_REGISTRY"] = str(Path(os.environ["E2E_CACHE"]) / "gst-registry.bin")
        full.update(env or {})
        full = {k: v for k, v in full.items() if v is not None}
        proc = subprocess.Popen([str(binary), *args], env=full, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        app = cls(proc, home)
        app.started = time.monotonic()
        return app

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self._lines.append(line)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    @property
    def lines(self):
        """Every line written to standard error so far."""
        with self._cond:
            return list(self._lines)

    def log(self):
        """The lines so far that have the log layout, as (time, level, target, message)."""
        out = []
        for line in self.lines:
            m = LOG_LINE.match(line)
            if m:
                out.append((m.group(1), m.group(2).strip(), m.group(3), m.group(4)))
        return out

    def wait_log(self, text, timeout=10.0):
        """The first line containing text (or matching it, for a compiled pattern)."""
        timeout = max(timeout, MIN_WAIT)

        def found():
            for line in self._lines:
                if (text.search(line) if isinstance(text, re.Pattern) else text in line):
                    return line
            return None
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                line = found()
                if line is not None:
                    return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise Timeout(f"no log line with {text!r} within {timeout:g} s; the log:\n  "
                                  + "\n  ".join(self._lines[-30:]))
                self._cond.wait(min(left, 0.2))

    def window(self, timeout=15.0, name=None):
        """The process's visible X window (by its _NET_WM_PID, or by title when name is given)."""
        def find():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program ended with code {self.proc.returncode} before it "
                                     "showed a window; its log:\n  " + "\n  ".join(self.lines[-30:]))
            query = ["--name", f"^{re.escape(name)}$"] if name else ["--pid", str(self.proc.pid)]
            ids = _run_x(["xdotool", "search", "--onlyvisible", *query], check=False).split()
            return Window(int(ids[0])) if ids else None
        return wait_until("the program's window", find, timeout, 0.1)

    def wait_exit(self, timeout=10.0):
        """The exit code once the process has ended."""
        timeout = max(timeout, MIN_WAIT)
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"the program did not end within {timeout:g} s") from None
        self._reader.join(2)
        return code

    def stop(self):
        """Ends the process if it still runs (for clean-up after a failed check)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _run_x(cmd, check=True):
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
    if check and res.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed: {res.stderr.strip()}")
    return res.stdout


class Window:
    """An X window, read and driven as a person (and the window manager) would."""

    def __init__(self, xid):
        self.id = xid

    def title(self):
        return _run_x(["xdotool", "getwindowname", str(self.id)]).rstrip("\n")

    def geometry(self):
        """The inner area (the client window without the frame): (x, y, width, height), with
        x and y on the screen."""
        out = _run_x(["xwininfo", "-id", str(self.id)])
        val = {k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
               for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (val["Absolute upper-left X"], val["Absolute upper-left Y"], val["Width"], val["Height"])

    def size(self):
        return self.geometry()[2:]

    def net_wm_state(self):
        """The window manager's state atoms, e.g. {"_NET_WM_STATE_FULLSCREEN"}."""
        out = _run_x(["xprop", "-id", str(self.id), "_NET_WM_STATE"])
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))

    def prop(self, name):
        """One property's value as xprop prints it after " = ", or None when it is not set."""
        out = _run_x(["xprop", "-id", str(self.id), name])
        return out.split(" = ", 1)[1].strip() if " = " in out else None

    def normal_hints(self):
        """WM_NORMAL_HINTS as xprop prints it (the minimum size among them)."""
        return _run_x(["xprop", "-id", str(self.id), "WM_NORMAL_HINTS"])

    def resize(self, width, height):
        """Asks for a new inner size, as a client or a user dragging the edge would."""
        _run_x(["xdotool", "windowsize", str(self.id), str(width), str(height)])

    def move(self, x, y):
        _run_x(["xdotool", "windowmove", str(self.id), str(x), str(y)])

    def activate(self):
        _run_x(["xdotool", "windowactivate", "--sync", str(self.id)])

    def key(self, *keys):
        """Types key chords (xdotool names: "ctrl+plus", "F11", "f") into the focused window."""
        self.activate()
        _run_x(["xdotool", "key", "--clearmodifiers", *keys])

    def click(self, x, y, button=1):
        """Clicks at a point of the inner area."""
        ox, oy, _, _ = self.geometry()
        # No --sync: it waits forever when the pointer is already there. The server handles the
        # move before the click all the same.
        _run_x(["xdotool", "mousemove", str(ox + x), str(oy + y), "click", str(button)])

    def click_page(self, x, y, viewport_height):
        """Clicks at a point of the page (CSS pixels at zoom 1); the web view fills the width of
        the inner area and its bottom, below the menu bar. The page reports innerHeight."""
        _, _, _, height = self.geometry()
        self.click(round(x), round(height - viewport_height + y))

    def click_control(self, rect, viewport_height):
        """Clicks the middle of a control whose [x, y, width, height] the page reported
        (the "controls" of a load or theater report)."""
        x, y, w, h = rect
        self.click_page(x + w / 2, y + h / 2, viewport_height)

    def close(self):
        """Sends WM_DELETE_WINDOW, as the window manager does when the close button is clicked."""
        _client_message(self.id, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])

    def set_wm_state(self, add, atoms):
        """Asks the window manager to add or remove _NET_WM_STATE atoms (at most two), as its own
        buttons do."""
        pair = [*atoms[:2], 0, 0][:2]
        # The last item says the request comes from an application.
        _client_message(self.id, "_NET_WM_STATE", [1 if add else 0, *pair, 1], to_root=True)


def _client_message(window, message_type, data, to_root=False):
    """Sends an X ClientMessage about window: data items are numbers or atom names. to_root sends
    it to the root window, where the window manager listens."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise AssertionError("cannot open the X display")
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x11.XInternAtom(dpy, message_type.encode(), 0)
        ev.xclient.format = 32
        for i, item in enumerate(data[:5]):
            ev.xclient.data[i] = x11.XInternAtom(dpy, item.encode(), 0) if isinstance(item, str) else item
        if to_root:
            mask = (1 << 19) | (1 << 20)  # SubstructureNotify, SubstructureRedirect
            x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, mask, ctypes.byref(ev))
        else:
            x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class Checks:
    """Named checks of one scenario: each prints ok or FAIL, and finish() sets the exit code."""

    def __init__(self):
        self.failed = []
        self.passed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok   {name}", flush=True)
        else:
            self.failed.append(name)
            print(f"FAIL {name}" + (f": {detail}" if detail else ""), flush=True)
        return condition

    def equal(self, name, actual, expected):
        return self.check(name, actual == expected, f"got {actual!r}, expected {expected!r}")

    def finish(self):
        print(f"{self.passed} checks passed, {len(self.failed)} failed", flush=True)
        sys.exit(1 if self.failed else 0)


def eventually(predicate, timeout=10.0):
    """Whether predicate comes true within the timeout, for a check rather than a wait."""
    try:
        return bool(wait_until("a check", predicate, timeout))
    except Timeout:
        return False


def frame_position(win):
    """Where the window manager's frame starts: the program's outer position."""
    x, y, _, _ = win.geometry()
    out = _run_x(["xprop", "-id", str(win.id), "_NET_FRAME_EXTENTS"])
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    left, top = (int(m.group(1)), int(m.group(3))) if m else (0, 0)
    return (x - left, y - top)


def has_state(win, atoms):
    """Whether the window manager records every one of the _NET_WM_STATE atoms on the window."""
    return set(atoms) <= win.net_wm_state()


def polling_probe(prelude, on_command, ready):
    """JavaScript for Fixture.set_probe that lets a test steer pages: after prelude (statements),
    every "command" report that arrives after the page loaded goes to on_command (an expression
    of the report r), and the page reports "probe-ready" with the object ready once it listens."""
    return """
(() => {
  %s
  let since = null;
  async function poll() {
    try {
      const list = await (await fetch('/__reports?since=' + (since ?? 0))).json();
      const next = list.length ? list[list.length - 1].seq + 1 : since;
      if (since !== null) {
        for (const r of list) if (r.kind === 'command') %s;
      } else {
        fixture.report('probe-ready', %s);
      }
      since = next ?? 0;
    } catch (e) {}
    setTimeout(poll, 50);
  }
  poll();
})();
""" % (prelude, on_command, ready)


# The top frame runs the "js" of every command.
STEERING_PROBE = polling_probe("if (window !== window.top) return;", "(0, eval)(r.js)", "{}")


def command(fixture, js):
    """Runs js in the top frame of the page that STEERING_PROBE serves."""
    fixture.post({"kind": "command", "js": js})


def top_load(fixture, url, since):
    """The top frame's load report of url at or after since, once its probe listens."""
    load = fixture.wait_report(lambda r: r.get("kind") == "load" and r.get("top") and r.get("url") == url,
                               20, since)
    # Commands reach a page once its probe has started polling.
    fixture.wait_report(lambda r: r.get("kind") == "probe-ready" and r.get("url") == url, 10, since)
    return load


def go(fixture, url):
    """Sends the top frame to url (STEERING_PROBE); its load report."""
    mark = fixture.mark()
    command(fixture, f"location.href = {json.dumps(url)}")
    return top_load(fixture, url, mark)


def peak_memory_kib(pid):
    """The most memory the process has held at once (its peak resident set, VmHWM), in KiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmHWM for process {pid}")


def process_tree(root):
    """The pid and every descendant of it, as this PID namespace numbers them."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def process_environment(pid):
    """The environment a process was started with, from /proc; empty once it has ended."""
    try:
        raw = Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    return dict(item.split("=", 1) for item in raw.decode("utf-8", "replace").split("\0") if "=" in item)


def process_name(pid):
    """The file name of the program a process runs (its first argument), in full: the kernel's
    own name for it keeps only 15 characters."""
    try:
        program = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
    except OSError:
        return ""
    return program.decode("utf-8", "replace").rsplit("/", 1)[-1]


def hide_render_nodes():
    """Makes this run a machine without a GPU render node for everything started afterwards: an
    empty folder over /dev/dri, in the run's private mount namespace (ns-run.sh) only. Where there
    is no /dev/dri there is nothing to hide."""
    if Path("/dev/dri").is_dir():
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755,size=16k", "no-render-nodes", "/dev/dri"],
                       check=True)

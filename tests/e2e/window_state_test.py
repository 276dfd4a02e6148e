#!/usr/bin/env python3
"""The window's size, place and state across restarts of the program, and the file that keeps
them: written at a normal exit only, a bad one replaced, one file shared by two processes.

    ns-run.sh --own-display window_state_test.py VANTORO_BINARY
"""
import json
import resource
import signal
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import App, Checks, Fixture, eventually, frame_position, has_state, require_display, wait_until  # noqa: E402

MAX = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
FULLSCREEN = ("_NET_WM_STATE_FULLSCREEN",)
FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


class Run:
    def __init__(self, binary, fixture, checks):
        self.binary, self.fixture, self.c = binary, fixture, checks
        self.home = Path(tempfile.mkdtemp(prefix="home.", dir=fixture.state))
        self.file = self.home / "config" / "com.quillmere.desktop" / ".window-state.json"
        self.menubar = 0  # the part of the client window above the web view

    def start(self):
        app = App.start(self.binary, self.fixture, home=self.home)
        win = app.window()
        app.wait_log("Application setup complete")
        return app, win

    def inner(self, win):
        w, h = win.size()
        return (w, h - self.menubar)

    def close(self, name, app, win):
        win.close()
        self.c.equal(f"{name}: the program exits with 0", app.wait_exit(), 0)

    def saved(self):
        """The main window's record as (x, y, width, height) and the whole record."""
        record = json.loads(self.file.read_text())["main"]
        return (record["x"], record["y"], record["width"], record["height"]), record


def main():
    require_display()
    # The fail-fast case ends a process with SIGABRT: no core files.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    fixture, c = Fixture(), Checks()
    run = Run(sys.argv[1], fixture, c)

    # A first start: the window the system places, 1280 by 720; one entry written at the close.
    mark = fixture.mark()
    app, win = run.start()
    with app:
        load = fixture.wait_report("load", timeout=20, since=mark)
        run.menubar = win.size()[1] - load["innerHeight"]
        c.equal("first start: the inner area", (load["innerWidth"], load["innerHeight"]), (1280, 720))
        c.check("first start: nothing is written while the program runs", not run.file.exists())
        at_close = frame_position(win) + run.inner(win)
        run.close("first start", app, win)
    text = run.file.read_text() if run.file.exists() else "{}"
    saved = json.loads(text)
    c.equal("first start: one entry, main", list(saved), ["main"])
    c.equal("first start: the fields in record order", list(saved.get("main", {})), FIELDS)
    c.equal("first start: the written form", text, json.dumps(saved, indent=2))
    if "main" in saved:
        c.equal("first start: the place and size at the close", run.saved()[0], at_close)
        c.equal("first start: shown, decorated, neither maximized nor fullscreen",
                [saved["main"][k] for k in ("visible", "decorated", "maximized", "fullscreen")],
                [True, True, False, False])

    # Closed at (100, 100) with an inner size of 1600 by 900.
    app, win = run.start()
    with app:
        win.resize(1600, 900 + run.menubar)
        win.move(100, 100)
        wait_until("the window at (100, 100), 1600 by 900",
                   lambda: frame_position(win) == (100, 100) and run.inner(win) == (1600, 900))
        run.close("moved and resized", app, win)
    c.equal("the place and size at the close are written", run.saved()[0], (100, 100, 1600, 900))

    # ... opens there again with that size; then closed maximized.
    app, win = run.start()
    with app:
        eventually(lambda: frame_position(win) == (100, 100) and run.inner(win) == (1600, 900))
        c.equal("reopens at (100, 100)", frame_position(win), (100, 100))
        c.equal("reopens with 1600 by 900", run.inner(win), (1600, 900))
        win.set_wm_state(True, MAX)
        wait_until("the window maximized", lambda: has_state(win, MAX))
        wait_until("the maximized size", lambda: run.inner(win) != (1600, 900))
        run.close("maximized", app, win)
    where, record = run.saved()
    c.check("closed maximized: maximized is written", record["maximized"], record)
    c.equal("closed maximized: the normal size is kept", where[2:], (1600, 900))
    c.equal("closed maximized: the normal place is in prev_x, prev_y", (record["prev_x"], record["prev_y"]),
            (100, 100))

    # ... opens maximized, and leaving maximized gives the normal place and size back; then closed
    # fullscreen.
    app, win = run.start()
    with app:
        c.check("reopens maximized", eventually(lambda: has_state(win, MAX)), win.net_wm_state())
        win.set_wm_state(False, MAX)
        normal = lambda: frame_position(win) + run.inner(win)  # noqa: E731
        eventually(lambda: normal() == (100, 100, 1600, 900))
        c.equal("leaving maximized: the normal place and size", normal(), (100, 100, 1600, 900))
        win.set_wm_state(True, FULLSCREEN)
        wait_until("the window fullscreen", lambda: has_state(win, FULLSCREEN))
        run.close("fullscreen", app, win)
    where, record = run.saved()
    c.check("closed fullscreen: fullscreen is written", record["fullscreen"], record)

    # ... opens fullscreen.
    app, win = run.start()
    with app:
        c.check("reopens fullscreen", eventually(lambda: has_state(win, FULLSCREEN)), win.net_wm_state())
        win.set_wm_state(False, FULLSCREEN)
        wait_until("the window out of fullscreen", lambda: not has_state(win, FULLSCREEN))
        run.close("out of fullscreen", app, win)

    # A process ended through the fail-fast path (an abort) leaves the file as it was.
    before = run.file.read_bytes()
    app, win = run.start()
    with app:
        win.resize(900, 700 + run.menubar)
        wait_until("the new size", lambda: run.inner(win) == (900, 700))
        app.proc.send_signal(signal.SIGABRT)
        c.equal("an aborted process ends by SIGABRT", app.wait_exit(), -signal.SIGABRT)
    c.equal("an aborted process leaves the file as it was", run.file.read_bytes(), before)

    # A bad file is ignored as a whole and replaced at the next normal exit.
    run.file.write_text('{"main": {"width": 1600, "height": 900}}')
    mark = fixture.mark()
    app, win = run.start()
    with app:
        load = fixture.wait_report("load", timeout=20, since=mark)
        c.equal("a bad file: the window opens as on a first start", (load["innerWidth"], load["innerHeight"]),
                (1280, 720))
        run.close("bad file", app, win)
    saved = json.loads(run.file.read_text())
    c.check("a bad file: replaced by a valid one", list(saved) == ["main"] and list(saved["main"]) == FIELDS, saved)
    c.equal("a bad file: no file is left beside it", sorted(p.name for p in run.file.parent.iterdir()),
            [run.file.name])

    # Two processes share the file; the one that exits last leaves its record.
    first, first_win = run.start()
    second, second_win = run.start()
    with first, second:
        first_win.resize(1000, 600 + run.menubar)
        second_win.resize(1100, 650 + run.menubar)
        wait_until("both sizes", lambda: run.inner(first_win) == (1000, 600) and run.inner(second_win) == (1100, 650))
        run.close("the first of two", first, first_win)
        c.equal("two processes: the first to exit writes its record", run.saved()[0][2:], (1000, 600))
        run.close("the second of two", second, second_win)
        c.equal("two processes: the last to exit leaves its record", run.saved()[0][2:], (1100, 650))

    c.finish()


if __name__ == "__main__":
    main()

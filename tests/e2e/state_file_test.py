#!/usr/bin/env python3
"""The window-state file against what is not one: a link to /dev/zero, a FIFO, a 50 MB file and a
directory in its place. The program starts as usual without growing, and its next close puts a
valid file there (a directory stays). Then a window closed fullscreen, alone and over maximized,
comes back fullscreen, and leaving fullscreen gives back its normal size and place.

    ns-run.sh --own-display state_file_test.py VANTORO
"""
import json
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import (STEERING_PROBE, App, Checks, Fixture, Timeout, eventually, frame_position, go,  # noqa: E402
                 has_state, peak_memory_kib, require_display, wait_until)

FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]
MAX = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
FULLSCREEN = ("_NET_WM_STATE_FULLSCREEN",)
WATCH = "https://www.daviruz.com/watch?v=fixture0001"
# How much more the program may hold at its peak than on a start without a file.
MEMORY_MARGIN_KIB = 20 * 1024


class Home:
    """Throwaway XDG folders kept across the starts of one scenario."""

    def __init__(self, fixture):
        self.path = Path(tempfile.mkdtemp(prefix="home.", dir=fixture.state))
        self.folder = self.path / "config" / "com.quillmere.desktop"
        self.file = self.folder / ".window-state.json"

    def entries(self):
        return sorted(p.name for p in self.folder.iterdir())

    def record(self):
        return json.loads(self.file.read_text())["main"]


def big_file(path):
    """50 MB of valid JSON: a record for a 1000 by 600 window at (300, 200), then blanks."""
    record = {"main": {"width": 1000, "height": 600, "x": 300, "y": 200, "prev_x": 0, "prev_y": 0,
                       "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}
    text = json.dumps(record, indent=2)
    with open(path, "w") as out:
        out.write(text)
        out.write(" " * (50 * 1000 * 1000 - len(text)))


PLANTED = [
    ("a link to /dev/zero", lambda p: p.symlink_to("/dev/zero"), True),
    ("a FIFO", lambda p: os.mkfifo(p), True),
    ("a 50 MB file", big_file, True),
    ("a directory", lambda p: p.mkdir(), False),
]


def start(binary, fixture, home):
    """A start: the program, its window, the time the window took and the home page's load."""
    mark = fixture.mark()
    app = App.start(binary, fixture, home=home.path)
    try:
        win = app.window()
        shown = time.monotonic() - app.started
        load = fixture.wait_report(lambda r: r.get("kind") == "load" and r.get("top"), 20, mark)
        app.wait_log("Application setup complete")
    except BaseException:
        app.stop()
        raise
    return app, win, shown, load


def bad_files(binary, fixture, c):
    home = Home(fixture)
    app, win, shown, load = start(binary, fixture, home)
    with app:
        baseline = peak_memory_kib(app.proc.pid)
        print(f"no file: the window after {shown:.2f} s, peak memory {baseline} KiB", flush=True)
        win.close()
        c.equal("no file: the program exits with 0", app.wait_exit(), 0)

    for name, plant, replaced in PLANTED:
        home = Home(fixture)
        home.folder.mkdir(parents=True)
        plant(home.file)
        try:
            app, win, shown, load = start(binary, fixture, home)
        except Timeout as e:
            c.check(f"{name}: the window appears and the page loads", False, str(e))
            continue
        with app:
            peak = peak_memory_kib(app.proc.pid)
            print(f"{name}: the window after {shown:.2f} s, peak memory {peak} KiB", flush=True)
            c.check(f"{name}: memory within 20 MiB of a start without a file", peak <= baseline + MEMORY_MARGIN_KIB,
                    f"{peak} KiB against {baseline} KiB")
            c.equal(f"{name}: the window opens as on a first start", (load["innerWidth"], load["innerHeight"]),
                    (1280, 720))
            win.close()
            c.equal(f"{name}: the program exits with 0", app.wait_exit(), 0)
        c.equal(f"{name}: nothing else is left in the folder", home.entries(), [home.file.name])
        if replaced:
            c.check(f"{name}: replaced by a regular file", home.file.is_file() and not home.file.is_symlink())
            saved = json.loads(home.file.read_text()) if home.file.is_file() else {}
            c.check(f"{name}: the new file holds one main entry with every field",
                    list(saved) == ["main"] and list(saved["main"]) == FIELDS, saved)
        else:
            c.check(f"{name}: stays as it was", home.file.is_dir() and not any(home.file.iterdir()))


class Restarts:
    """Starts that share one home, each driven through the page's F key and the window manager."""

    def __init__(self, binary, fixture, c):
        self.binary, self.fixture, self.c = binary, fixture, c
        self.home = Home(fixture)
        self.menubar = 0

    def start(self):
        app, win, _, _ = start(self.binary, self.fixture, self.home)
        return app, win

    def normal(self, win):
        """The outer position and the inner size, as the record keeps them."""
        w, h = win.size()
        return frame_position(win) + (w, h - self.menubar)

    def watch(self, win):
        """Goes to the player page, where the F key belongs to the page."""
        load = go(self.fixture, WATCH)
        self.menubar = win.size()[1] - load["innerHeight"]

    def key_f(self, win):
        """The page's F key, after a click on the page beside the player gives it the keyboard."""
        _, _, width, height = win.geometry()
        win.click(width - 20, height - 20)
        win.key("f")

    def close(self, name, app, win):
        win.close()
        self.c.equal(f"{name}: the program exits with 0", app.wait_exit(), 0)

    def run(self):
        c, fullscreen = self.c, lambda win: has_state(win, FULLSCREEN)
        app, win = self.start()
        with app:
            self.watch(win)
            win.resize(1100, 700 + self.menubar)
            win.move(200, 150)
            wait_until("the window at (200, 150), 1100 by 700", lambda: self.normal(win) == (200, 150, 1100, 700))
            self.key_f(win)
            wait_until("fullscreen", lambda: fullscreen(win), 5)
            self.close("closed fullscreen", app, win)
        record = self.home.record()
        c.equal("closed fullscreen: the record keeps the normal place and size, fullscreen",
                (record["x"], record["y"], record["width"], record["height"], record["fullscreen"]),
                (200, 150, 1100, 700, True))

        app, win = self.start()
        with app:
            c.check("closed fullscreen: the next start is fullscreen", eventually(lambda: fullscreen(win)),
                    win.net_wm_state())
            self.watch(win)
            self.key_f(win)
            c.check("the F key leaves fullscreen", eventually(lambda: not fullscreen(win), 5))
            eventually(lambda: self.normal(win) == (200, 150, 1100, 700))
            c.equal("leaving fullscreen gives the normal place and size", self.normal(win), (200, 150, 1100, 700))
            win.set_wm_state(True, MAX)
            wait_until("maximized", lambda: has_state(win, MAX), 5)
            self.key_f(win)
            wait_until("fullscreen", lambda: fullscreen(win), 5)
            self.close("closed maximized and fullscreen", app, win)
        record = self.home.record()
        c.equal("closed maximized and fullscreen: both recorded", (record["maximized"], record["fullscreen"]),
                (True, True))
        c.equal("closed maximized and fullscreen: the normal size and its place in prev_x, prev_y",
                (record["prev_x"], record["prev_y"], record["width"], record["height"]), (200, 150, 1100, 700))

        app, win = self.start()
        with app:
            # openbox reports a fullscreen window as not maximized until it leaves fullscreen.
            c.check("closed maximized and fullscreen: the next start is fullscreen",
                    eventually(lambda: fullscreen(win)), win.net_wm_state())
            self.watch(win)
            self.key_f(win)
            c.check("the F key leaves fullscreen", eventually(lambda: not fullscreen(win), 5))
            c.check("leaving fullscreen gives the maximized window", has_state(win, MAX), win.net_wm_state())
            win.set_wm_state(False, MAX)
            eventually(lambda: self.normal(win) == (200, 150, 1100, 700))
            c.equal("leaving maximized gives the normal place and size", self.normal(win), (200, 150, 1100, 700))
            self.close("back to normal", app, win)


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fixture.set_probe(STEERING_PROBE)
    bad_files(binary, fixture, c)
    Restarts(binary, fixture, c).run()
    c.finish()


if __name__ == "__main__":
    main()

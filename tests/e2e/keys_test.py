#!/usr/bin/env python3
"""The menu's shortcuts in the built program, typed through the X server: on a fresh start the
window has the keyboard focus and every shortcut acts; after a click into the page, keys go to the
page first and only the Ctrl shortcuts it leaves unused reach the menu; Zoom In on a German
layout's "+" key; Copy Video URL on an address with a bare "%".

    ns-run.sh --own-display keys_test.py VANTORO
"""
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import App, Checks, Fixture, require_display, wait_until  # noqa: E402

WATCH = "https://www.daviruz.com/watch?v=fixture0001"
PERCENT = "https://www.daviruz.com/?q=100%"

# The program opens the home page; the keys are tried on a watch page. The page reports when it
# gets the keyboard focus, and keeps Ctrl+Shift+T to itself while KEEP is true.
PROBE = """
(() => {
  if (window !== window.top) return;
  if (location.href === 'https://www.daviruz.com/') { location.replace('/watch?v=fixture0001'); return; }
  addEventListener('focus', () => fixture.report('page-focus', {}));
  document.addEventListener('keydown', (e) => {
    if (KEEP && e.ctrlKey && e.shiftKey && e.key === 'T') {
      e.preventDefault();
      fixture.report('kept', {key: e.key});
    }
  });
})();
"""


def probe(keep=False, redirect_watch_to=None):
    script = PROBE.replace("KEEP", "true" if keep else "false")
    if redirect_watch_to:
        script = f"if (location.pathname === '/watch') location.replace({redirect_watch_to!r});\n" + script
    return script


def clipboard():
    res = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return res.stdout if res.returncode == 0 else None


def visible_windows(app):
    """The program's visible X windows: its main window, and an open menu's popup."""
    res = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True, timeout=10)
    return len(res.stdout.split())


class Session:
    """One start of the program on the watch page, with the waits the checks share."""

    def __init__(self, app, fixture, c, since):
        self.app, self.fixture, self.c = app, fixture, c
        self.load = fixture.wait_report(lambda r: r.get("kind") == "load" and r.get("top") and r.get("url") == WATCH,
                                        30, since)
        self.win = app.window()
        self.width = self.load["innerWidth"]

    def above(self):
        return "_NET_WM_STATE_ABOVE" in self.win.net_wm_state()

    def reports(self, kind, since):
        return self.fixture.reports(lambda r: r.get("kind") == kind and r.get("top"), since)

    def zooms(self, name, *keys):
        """Each key chord zooms the page in: its viewport gets narrower."""
        for key in keys:
            mark = self.fixture.mark()
            self.win.key(key)
            try:
                resize = self.fixture.wait_report(
                    lambda r: r.get("kind") == "resize" and r.get("innerWidth", self.width) < self.width, 10, mark)
                self.width = resize["innerWidth"]
                self.c.check(f"{name}: {key} zooms in", True)
            except AssertionError as e:
                self.c.check(f"{name}: {key} zooms in", False, str(e))

    def toggles_above(self, name, want):
        self.win.key("ctrl+shift+t")
        self.c.check(f"{name}: Ctrl+Shift+T keeps the window {'above' if want else 'normal'}",
                     self.wait(lambda: self.above() == want))

    def runs_theater(self, check, want_on):
        """T, typed at the window, runs Theater Mode, which turns theater on or off as want_on."""
        mark = self.fixture.mark()
        self.win.key("t")
        theater = self.wait(lambda: self.reports("theater", mark))
        self.c.check(check, bool(theater) and theater[0]["on"] == want_on)

    def wait(self, predicate, timeout=10):
        try:
            return wait_until("the program", predicate, timeout)
        except AssertionError:
            return False

    def open_and_close_the_menu(self, name):
        """Clicks View in the menu bar, which opens its menu, then closes the menu with Escape."""
        _, _, _, height = self.win.geometry()
        bar = height - self.load["innerHeight"]
        self.win.click(20, bar // 2)
        opened = self.wait(lambda: visible_windows(self.app) == 2)
        # Straight to the open menu, which holds the keyboard: activating the window first
        # would close it.
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        closed = self.wait(lambda: visible_windows(self.app) == 1)
        self.c.check(f"{name}: a click on View opens its menu and Escape closes it", opened and closed)


def fresh_start(binary, fixture, c):
    fixture.set_probe(probe())
    mark = fixture.mark()
    with App.start(binary, fixture) as app:
        s = Session(app, fixture, c, mark)
        start = fixture.mark()
        c.check("fresh start: the window is not above", not s.above())
        s.toggles_above("fresh start", True)
        s.zooms("fresh start", "ctrl+equal", "ctrl+plus", "ctrl+KP_Add")

        s.runs_theater("fresh start: T runs Theater Mode", True)

        # The menu bar takes no focus: T still reaches the menu afterwards.
        s.open_and_close_the_menu("fresh start")
        s.runs_theater("after the menu: T runs Theater Mode again", False)
        c.equal("no key reached the page so far", [r["key"] for r in s.reports("key", start)], [])

        mark = fixture.mark()
        s.win.key("ctrl+k")
        c.check("Ctrl+K focuses the search box", s.wait(lambda: s.reports("search-focus", mark)))
        # The page has the keyboard focus now, with its search box.
        c.check("Ctrl+K gives the page the keyboard focus", s.wait(lambda: s.reports("page-focus", mark)))
        typed = fixture.mark()
        s.win.key("t")
        inputs = s.wait(lambda: s.reports("search-input", typed))
        c.check("the letter typed next lands in the search box", bool(inputs) and inputs[0]["value"] == "t",
                inputs)
        # Zooming next: by the time it shows, a menu command that the letter ran would have too.
        s.zooms("in the search box", "ctrl+equal")
        c.equal("the letter ran no menu command", s.reports("theater", typed), [])

        # The address the engine reports, with its bare "%", is copied exactly.
        fixture.set_probe(probe(redirect_watch_to=PERCENT))
        mark = fixture.mark()
        s.win.key("ctrl+r")
        c.check("Ctrl+R reloads the page, which goes on to the address with a bare %",
                s.wait(lambda: fixture.reports(lambda r: r.get("kind") == "load" and r.get("url") == PERCENT, mark),
                       20))
        s.win.key("ctrl+shift+c")
        c.check("Copy Video URL puts exactly the page's address on the clipboard",
                s.wait(lambda: clipboard() == PERCENT), repr(clipboard()))
        failed = [m for m in app.log() if m[2].startswith("quillmere") and m[1] in ("ERROR", "WARN")]
        c.equal("no command failed", failed, [])


def after_a_click(binary, fixture, c):
    fixture.set_probe(probe())
    mark = fixture.mark()
    with App.start(binary, fixture) as app:
        s = Session(app, fixture, c, mark)
        # An empty spot of the page, clear of the player and its controls.
        mark = fixture.mark()
        s.win.click_page(s.load["innerWidth"] - 10, s.load["innerHeight"] - 10, s.load["innerHeight"])
        c.check("a click gives the page the keyboard focus", s.wait(lambda: s.reports("page-focus", mark)))

        for name in ("after a click", "after the menu"):
            if name == "after the menu":
                s.open_and_close_the_menu(name)
            mark = fixture.mark()
            s.win.key("t")
            keys = s.wait(lambda: [r["key"] for r in s.reports("key", mark)])
            c.equal(f"{name}: T goes to the page", keys, ["t"])
            s.zooms(name, "ctrl+equal")
            c.equal(f"{name}: T runs no menu command", s.reports("theater", mark), [])

        s.toggles_above("the page leaves it alone", True)
        s.zooms("the page leaves it alone", "ctrl+plus")

        # A page that handles the key keeps it.
        fixture.set_probe(probe(keep=True))
        mark = fixture.mark()
        s.win.key("ctrl+r")
        c.check("Ctrl+R reloads the page", s.wait(lambda: fixture.reports(
            lambda r: r.get("kind") == "load" and r.get("url") == WATCH, mark), 20))
        mark = fixture.mark()
        s.win.key("ctrl+shift+t")
        c.check("the page prevents Ctrl+Shift+T", s.wait(lambda: s.reports("kept", mark)))
        s.zooms("after the kept key", "ctrl+equal")
        c.check("the kept key leaves the window above", s.above())


def german_layout(binary, fixture, c):
    if not shutil.which("setxkbmap"):
        c.check("setxkbmap is installed (package x11-xkb-utils: bash scripts/deps.sh --tests)", False)
        return
    subprocess.run(["setxkbmap", "de"], check=True, timeout=10)
    try:
        fixture.set_probe(probe())
        mark = fixture.mark()
        with App.start(binary, fixture) as app:
            s = Session(app, fixture, c, mark)
            s.zooms("German layout, fresh start", "ctrl+plus")
            mark = fixture.mark()
            s.win.click_page(s.load["innerWidth"] - 10, s.load["innerHeight"] - 10, s.load["innerHeight"])
            c.check("German layout: a click gives the page the keyboard focus",
                    s.wait(lambda: s.reports("page-focus", mark)))
            s.zooms("German layout, after a click", "ctrl+plus")
    finally:
        subprocess.run(["setxkbmap", "us"], check=True, timeout=10)


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fresh_start(binary, fixture, c)
    after_a_click(binary, fixture, c)
    german_layout(binary, fixture, c)
    c.finish()


if __name__ == "__main__":
    main()

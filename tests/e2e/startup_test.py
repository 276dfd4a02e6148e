#!/usr/bin/env python3
"""A first start of the program: its log, the main window on the home page, the dark colour
scheme in the page, the minimum size, and exit code 0 when the window is closed.

    ns-run.sh --own-display startup_test.py VANTORO
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import LOG_LINE, App, Checks, Fixture, require_display, wait_until  # noqa: E402

STARTUP = ["Starting Vantoro application", "Setting up application menus and window", "Application setup complete"]


def main():
    require_display()
    fixture = Fixture()
    c = Checks()
    with App.start(sys.argv[1], fixture, env={"VANTORO_LOG": None, "VANTORO_LOG_STYLE": None}) as app:
        app.wait_log(STARTUP[-1])
        ours = [(level, target, message) for _, level, target, message in app.log() if message in STARTUP]
        c.equal("the three start-up lines, in order, at INFO for quillmere", ours,
                [("INFO", "quillmere", m) for m in STARTUP])
        first = app.lines[0] if app.lines else ""
        c.check("the first line is the start-up line in the log layout",
                LOG_LINE.match(first) and first.endswith("] Starting Vantoro application"), repr(first))

        win = app.window()
        c.equal("the window's title", win.title(), "DavIruz")
        c.equal("the window asks for the dark frame", win.prop("_GTK_THEME_VARIANT"), '"dark"')
        request = wait_until("the home page request", lambda: fixture.requests(), 20)[0]
        c.equal("the first page is the home page over https",
                (request["scheme"], request["host"], request["path"]), ("https", "www.daviruz.com", "/"))
        start = fixture.wait_report(lambda r: r["kind"] == "start" and r["top"], timeout=20)
        c.equal("the page sees the dark scheme at document start", start["dark"], True)
        load = fixture.wait_report(lambda r: r["kind"] == "load" and r["top"], timeout=20)
        c.equal("the page sees the dark scheme once loaded", load["dark"], True)

        # The inner area is the web view's: the page's viewport at zoom 1; the menu bar sits
        # above it inside the client window.
        c.equal("the page's viewport on a first start", (load["innerWidth"], load["innerHeight"]), (1280, 720))
        width, height = win.size()
        c.check("the client window holds it and the menu bar", width == 1280 and height > 720, (width, height))

        mark = fixture.mark()
        win.resize(200, 150)
        final = wait_until("the window to change size", lambda: win.size() != (width, height) and win.size(), 5)
        # The page's last resize report once it has caught up with the window's new width.
        resized = wait_until("the page to see the new size", lambda: [
            r for r in fixture.reports("resize", since=mark) if r["innerWidth"] == final[0]][-1:], 5)[0]
        c.equal("a resize to 200x150 stops at the minimum viewport",
                (resized["innerWidth"], resized["innerHeight"]), (480, 360))
        c.equal("the client window stops at the minimum too", final, (480, 360 + height - 720))

        win.close()
        c.equal("closing the window ends the process with code 0", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The harness with a bare GTK + WebKitGTK window instead of the program: WebKit resolves the
site's hosts, trusts the test CA, plays the clip, and the window helpers read and close it.

    ns-run.sh harness_test.py FLOOR_BINARY
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import App, Checks, Fixture, require_display, wait_until  # noqa: E402


def main():
    require_display()
    floor = sys.argv[1]
    fixture = Fixture()
    c = Checks()
    fixture.set_probe("window.fixture.report('probe', {host: location.host});\n")
    with App.start(floor, fixture, ["https://www.daviruz.com/watch?v=harness"]) as app:
        load = fixture.wait_report("load", timeout=20)
        c.check("WebKit loads the https page", load["url"] == "https://www.daviruz.com/watch?v=harness", load)
        c.check("the page sees its player", load["player"] and load["video"] is not None, load)
        c.check("the probe script runs in the page",
                fixture.reports(lambda r: r["kind"] == "probe" and r["host"] == "www.daviruz.com"))
        playing = fixture.wait_report(lambda r: r["kind"] == "video" and r["event"] == "playing", timeout=15)
        c.check("the clip plays", not playing["paused"], playing)

        win = app.window()
        c.equal("the window is found by its process", win.title(), "floor")
        c.equal("its inner area", win.size(), (1280, 720))
        c.equal("the page fills it", (load["innerWidth"], load["innerHeight"]), (1280, 720))

        # A real click on the player's size button reaches the site's handler.
        mark = fixture.mark()
        win.click_control(load["controls"]["size"], load["innerHeight"])
        got = fixture.wait_report("site", since=mark)
        c.equal("a click lands where the page puts the size button", got["action"], "size-button")
        theater = fixture.wait_report("theater", since=mark)

        # The site's own fullscreen (the Fullscreen API after a real click) makes the window
        # fullscreen, which the window manager's state shows.
        c.check("not fullscreen at first", "_NET_WM_STATE_FULLSCREEN" not in win.net_wm_state())
        mark = fixture.mark()
        # The button's middle is its icon, so the click's target is the svg inside it.
        win.click_control(theater["controls"]["fullscreen"], load["innerHeight"])
        got = fixture.wait_report("site", since=mark)
        c.equal("a click on the fullscreen button's icon reaches the site's handler", got["action"],
                "fullscreen-button")
        fixture.wait_report(lambda r: r["kind"] == "fullscreenchange" and r["element"], since=mark)
        c.check("_NET_WM_STATE shows fullscreen",
                wait_until("fullscreen", lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state(), 5))

        win.close()
        c.equal("WM_DELETE_WINDOW closes it", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

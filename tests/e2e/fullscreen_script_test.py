"""The fullscreen script in the built program: the player's fullscreen button and the f key switch
the real window through the bridge; everything else is left to the page."""
import subprocess
import sys
import time

from lib import STEERING_PROBE, App, Checks, Fixture, require_display, top_load, wait_until
from lib import command as run_command
from lib import go as go_to

WATCH = "https://www.daviruz.com/watch?v=fixture0001"
RESULTS = "https://www.daviruz.com/results?search_query=cats"
MIRROR = "https://daviruz.com.mirror.test/watch?v=fixture0001"


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fixture.set_probe(STEERING_PROBE)

    def command(js):
        run_command(fixture, js)

    def go(url):
        return go_to(fixture, url)

    def state():
        mark = fixture.mark()
        command("fixture.report('state', fixture.state())")
        return fixture.wait_report("state", 5, mark)

    def player_class():
        mark = fixture.mark()
        command("fixture.report('class', {on: document.querySelector('.html5-video-player')"
                ".classList.contains('ytp-fullscreen')})")
        return fixture.wait_report("class", 5, mark)["on"]

    with App.start(binary, fixture) as app:
        win = app.window()
        top_load(fixture, "https://www.daviruz.com/", 0)
        load = go(WATCH)
        start = fixture.mark()
        fullscreen = lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
        windowed = lambda: not fullscreen()
        c.check("the window starts windowed", windowed())

        # The button: its middle is the icon inside it.
        mark = fixture.mark()
        win.click_control(load["controls"]["fullscreen"], load["innerHeight"])
        c.check("a click inside the fullscreen button makes the window fullscreen",
                wait_until("fullscreen", fullscreen, 5))
        c.equal("the player is marked fullscreen",
                fixture.wait_report("player-class", 5, mark)["fullscreen"], True)
        wait_until("the page's new size", lambda: state()["innerHeight"] > load["innerHeight"], 5)
        now = state()
        x, y, w, h = now["controls"]["fullscreen"]
        mark = fixture.mark()
        win.click_page(x + 2, y + 2, now["innerHeight"])  # the button itself, off the icon
        c.check("a click on the button leaves fullscreen", wait_until("windowed", windowed, 5))
        c.equal("the player is no longer marked", fixture.wait_report("player-class", 5, mark)["fullscreen"], False)

        # The f key, in any case and with modifiers; each press toggles.
        for keys, expect in (("f", fullscreen), ("shift+f", windowed), ("ctrl+f", fullscreen),
                             ("alt+shift+f", windowed)):
            win.key(keys)
            c.check(f"{keys} toggles fullscreen", wait_until(f"the state after {keys}", expect, 5))
            time.sleep(0.3)
            c.check(f"{keys} toggles exactly once", expect())
        c.check("the player's class follows the toggles", player_class() is False)
        c.equal("the site's own fullscreen never ran",
                fixture.reports(lambda r: r.get("kind") == "site" and r.get("action") in
                                ("fullscreen-button", "key-f"), start), [])
        c.equal("the page's own key handler never saw f",
                [r for r in fixture.reports("key", start) if r.get("key") in ("f", "F")], [])

        # A held key: every auto-repeated key-down toggles again.
        mark = fixture.mark()
        win.activate()
        subprocess.run(["xdotool", "keydown", "f"], check=True)
        time.sleep(1.2)
        subprocess.run(["xdotool", "keyup", "f"], check=True)
        time.sleep(0.5)
        toggles = fixture.reports("player-class", mark)
        c.check("auto-repeat toggles again", len(toggles) >= 2, f"{len(toggles)} toggles")
        if fullscreen():
            win.key("f")
            wait_until("windowed", windowed, 5)

        # The search box keeps its letter.
        now = state()
        win.click_control(now["controls"]["search"], now["innerHeight"])
        fixture.wait_report("search-focus", 5, mark)
        mark = fixture.mark()
        win.key("f")
        c.equal("f in the search box types the letter",
                fixture.wait_report("search-input", 5, mark)["value"].endswith("f"), True)
        time.sleep(0.3)
        c.check("f in the search box leaves the window windowed", windowed())

        # A page without a player keeps the key.
        go(RESULTS)
        mark = fixture.mark()
        win.click_page(5, 5, state()["innerHeight"])
        win.key("f")
        c.equal("f on a page without a player reaches the page",
                fixture.wait_report("key", 5, mark)["key"], "f")
        time.sleep(0.3)
        c.check("f on a page without a player leaves the window windowed", windowed())

        # A change made another way leaves the class as the last toggle set it.
        load = go(WATCH)
        win.key("f")
        wait_until("fullscreen", fullscreen, 5)
        wait_until("the class", player_class, 5)
        mark = fixture.mark()
        win.set_wm_state(False, ["_NET_WM_STATE_FULLSCREEN"])
        wait_until("windowed", windowed, 5)
        time.sleep(0.3)
        c.check("the window manager's change leaves the class", player_class() is True)
        c.equal("the class did not change", fixture.reports("player-class", mark), [])

        # A host that is not granted: the bridge refuses and the page says so.
        load = go(MIRROR)
        mark = fixture.mark()
        win.click_control(load["controls"]["fullscreen"], load["innerHeight"])
        err = fixture.wait_report(lambda r: r.get("kind") == "console" and r.get("level") == "error", 5, mark)
        c.equal("a refused toggle writes the console error", err["args"][0], "Fullscreen toggle failed:")
        c.check("the error names the refusal", "not allowed by ACL" in err["args"][1], err["args"])
        time.sleep(0.3)
        c.check("a refused toggle leaves the window", windowed())
        c.equal("a refused toggle leaves the class", fixture.reports("player-class", mark), [])
        c.equal("the site's own button handler never ran",
                fixture.reports(lambda r: r.get("kind") == "site", mark), [])

        win.close()
        c.equal("closing the window ends the program with 0", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

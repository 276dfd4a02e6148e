"""The fullscreen script in the built program: the player's fullscreen button and the f key switch
the real window through the bridge; everything else is left to the page."""
import subprocess
import sys

from lib import App, Checks, Fixture, polling_probe, require_display, top_load, wait_until
from lib import command as run_command
from lib import go as go_to

WATCH = "https://www.daviruz.com/watch?v=fixture0001"
RESULTS = "https://www.daviruz.com/results?search_query=cats"
MIRROR = "https://daviruz.com.mirror.test/watch?v=fixture0001"

# Steers the top frame (each "command" report's js runs there) and counts, in the page, what the
# fullscreen script does: the f key-downs the page got, the toggles they started (each asks the
# window whether it is fullscreen first) and those still waiting for the window's answer. A Shift
# press is the marker: keys reach the page in the order they were typed, so once the page reports
# it, every f typed before it has been handled.
PROBE = polling_probe("""
  if (window !== window.top) return;
  const counts = {fDowns: 0, repeats: 0, toggles: 0, busy: 0, sets: 0};
  window.toggleCounts = () => Object.assign({}, counts);
  addEventListener('keydown', (e) => {
    if (String(e.key).toLowerCase() === 'f') {
      counts.fDowns++;
      if (e.repeat) counts.repeats++;
      if (e.repeat) fixture.report('f-repeat', {repeats: counts.repeats});
    } else if (e.key === 'Shift') {
      fixture.report('marker', window.toggleCounts());
    }
  }, true);
  const W = window.__VANTORO__ && window.__VANTORO__.window.Window;
  if (W) {
    const is = W.prototype.isFullscreen, set = W.prototype.setFullscreen;
    W.prototype.isFullscreen = function () {
      counts.toggles++;
      counts.busy++;
      const asked = is.call(this);
      asked.catch(() => { counts.busy--; });
      return asked;
    };
    W.prototype.setFullscreen = function (value) {
      counts.sets++;
      return set.call(this, value).finally(() => { counts.busy--; });
    };
  }
""", "(0, eval)(r.js)", "{}")


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fixture.set_probe(PROBE)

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
                "?.classList.contains('ytp-fullscreen') ?? null})")
        return fixture.wait_report("class", 5, mark)["on"]

    def counts():
        mark = fixture.mark()
        command("fixture.report('counts', toggleCounts())")
        return fixture.wait_report("counts", 5, mark)

    def settle():
        """Waits until the page has handled every key typed so far, every toggle those keys
        started has its answer, and the window shows what the last toggle set (on a page with a
        player); the page's counts then. A busy machine only makes this take longer."""
        mark = fixture.mark()
        win.key("shift")
        fixture.wait_report("marker", 20, mark)
        now = wait_until("the toggles' answers", lambda: (n := counts())["busy"] == 0 and n, 60)
        if player_class() is not None:
            wait_until("the window in the page's state", lambda: fullscreen() == player_class(), 20)
        return now

    with App.start(binary, fixture) as app:
        win = app.window()
        top_load(fixture, "https://www.daviruz.com/", 0)
        load = go(WATCH)
        start = fixture.mark()
        fullscreen = lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
        windowed = lambda: not fullscreen()
        c.equal("the page's probe sees the bridge", counts()["toggles"], 0)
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
            before = settle()
            win.key(keys)
            c.check(f"{keys} toggles fullscreen", wait_until(f"the state after {keys}", expect, 10))
            after = settle()
            c.check(f"{keys} toggles exactly once", after["toggles"] - before["toggles"] == 1 and expect(),
                    f"{after['toggles'] - before['toggles']} toggles, fullscreen: {fullscreen()}")
        c.check("the player's class follows the toggles", player_class() is False)
        c.equal("the site's own fullscreen never ran",
                fixture.reports(lambda r: r.get("kind") == "site" and r.get("action") in
                                ("fullscreen-button", "key-f"), start), [])
        c.equal("the page's own key handler never saw f",
                [r for r in fixture.reports("key", start) if r.get("key") in ("f", "F")], [])

        # A held key: every auto-repeated key-down toggles again. The key stays down until the
        # page has had a few repeats, however long the machine takes to deliver them; the page
        # says so itself, since while it toggles it may be too busy to answer questions.
        before = settle()
        mark = fixture.mark()
        win.activate()
        subprocess.run(["xdotool", "keydown", "f"], check=True)
        try:
            fixture.wait_report(lambda r: r.get("kind") == "f-repeat" and r["repeats"] - before["repeats"] >= 3,
                                60, mark)
        finally:
            subprocess.run(["xdotool", "keyup", "f"], check=True)
        # The window may still be switching: go on only once every toggle has been answered.
        after = settle()
        downs = after["fDowns"] - before["fDowns"]
        c.check("auto-repeat toggles again", downs >= 4 and after["toggles"] - before["toggles"] == downs,
                f"{downs} key-downs, {after['toggles'] - before['toggles']} toggles")
        c.check("after the repeats the player's class is the window's state", player_class() == fullscreen())
        if fullscreen():
            win.key("f")
            wait_until("windowed", windowed, 10)
            settle()

        # The search box keeps its letter.
        now = state()
        mark = fixture.mark()
        win.click_control(now["controls"]["search"], now["innerHeight"])
        fixture.wait_report("search-focus", 10, mark)
        before = settle()
        mark = fixture.mark()
        win.key("f")
        c.equal("f in the search box types the letter",
                fixture.wait_report("search-input", 10, mark)["value"].endswith("f"), True)
        after = settle()
        c.check("f in the search box leaves the window windowed",
                after["toggles"] == before["toggles"] and windowed())

        # A page without a player keeps the key.
        go(RESULTS)
        mark = fixture.mark()
        win.click_page(5, 5, state()["innerHeight"])
        before = settle()
        win.key("f")
        c.equal("f on a page without a player reaches the page",
                fixture.wait_report(lambda r: r.get("kind") == "key" and r.get("key") != "Shift", 10, mark)["key"],
                "f")
        after = settle()
        c.check("f on a page without a player leaves the window windowed",
                after["toggles"] == before["toggles"] and windowed())

        # A change made another way leaves the class as the last toggle set it.
        load = go(WATCH)
        win.key("f")
        wait_until("fullscreen", fullscreen, 10)
        wait_until("the class", player_class, 10)
        settle()
        full = state()["innerHeight"]
        mark = fixture.mark()
        win.set_wm_state(False, ["_NET_WM_STATE_FULLSCREEN"])
        wait_until("windowed", windowed, 10)
        # The page has seen the change once its viewport is back to the window's.
        fixture.wait_report(lambda r: r.get("kind") == "resize" and r["innerHeight"] < full, 10, mark)
        c.check("the window manager's change leaves the class", player_class() is True)
        c.equal("the class did not change", fixture.reports("player-class", mark), [])

        # A host that is not granted: the bridge refuses and the page says so.
        load = go(MIRROR)
        mark = fixture.mark()
        win.click_control(load["controls"]["fullscreen"], load["innerHeight"])
        err = fixture.wait_report(lambda r: r.get("kind") == "console" and r.get("level") == "error", 5, mark)
        c.equal("a refused toggle writes the console error", err["args"][0], "Fullscreen toggle failed:")
        c.check("the error names the refusal", "not allowed by ACL" in err["args"][1], err["args"])
        # The refusal came for the toggle's first call: it asked nothing of the window.
        c.check("a refused toggle leaves the window", windowed() and counts()["sets"] == 0)
        c.equal("a refused toggle leaves the class", fixture.reports("player-class", mark), [])
        c.equal("the site's own button handler never ran",
                fixture.reports(lambda r: r.get("kind") == "site", mark), [])

        win.close()
        c.equal("closing the window ends the program with 0", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The page-script bridge in the built program: a page of the site switches the real window and
reads it through window.__VANTORO__; frames inside an allowed page and hosts without a grant are
refused and the window stays as it is.

    ns-run.sh --own-display bridge_test.py VANTORO
"""
import itertools
import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import App, Checks, Fixture, polling_probe, require_display, wait_until  # noqa: E402

HOME = "https://www.daviruz.com/"
FRAMES = "https://www.daviruz.com/iframe"
SAME_ORIGIN_FRAME = "https://www.daviruz.com/embed/fixture0001"
CROSS_ORIGIN_FRAME = "https://x.orlantousercontent.com/frame"
NOT_GRANTED = ["https://daviruz.com.mirror.test/", "https://www.orlanto.com/", "http://www.daviruz.com/"]

# Every frame of every page runs the "command" reports addressed to it ("top" for the main frame,
# a frame by its address) and reports each command's settled value as a "result".
PROBE = polling_probe("""
  const here = window === window.top ? 'top' : location.href;
  const run = async (r) => {
    try {
      fixture.report('result', {id: r.id, ok: true, value: await (0, eval)(r.js)});
    } catch (e) {
      fixture.report('result', {id: r.id, ok: false, error: e instanceof Error ? e.message : String(e)});
    }
  };""", "if (r.where === here) run(r)", "{where: here}")

WINDOW = "window.__VANTORO__.window.getCurrentWindow()"
REFUSED_SENDER = "Command plugin:window|set_fullscreen refused: the call does not come from the page's own bridge"

_ids = itertools.count()


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fixture.set_probe(PROBE)

    def run(js, where="top"):
        """Runs the expression js in a frame; ("ok", value) or ("error", message)."""
        ident = next(_ids)
        mark = fixture.mark()
        fixture.post({"kind": "command", "where": where, "id": ident, "js": js})
        r = fixture.wait_report(lambda r: r.get("kind") == "result" and r.get("id") == ident, 10, mark)
        return ("ok", r.get("value")) if r["ok"] else ("error", r["error"])

    def ready(where, url, since):
        fixture.wait_report(lambda r: r.get("kind") == "probe-ready" and r.get("where") == where
                            and r.get("url") == url, 20, since)

    def go(url, frames=()):
        mark = fixture.mark()
        fixture.post({"kind": "command", "where": "top", "id": next(_ids), "js": f"location.href = {json.dumps(url)}"})
        ready("top", url, mark)
        for frame in frames:
            ready(frame, frame, mark)

    with App.start(binary, fixture) as app:
        win = app.window()
        ready("top", HOME, 0)
        fullscreen = lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
        c.check("the window starts windowed", not fullscreen())

        # The page's own window object switches the real window and reads it back.
        c.equal("isFullscreen on the home page", run(f"{WINDOW}.isFullscreen()"), ("ok", False))
        c.equal("setFullscreen(true) resolves", run(f"{WINDOW}.setFullscreen(true)"), ("ok", None))
        c.check("the window manager shows the window fullscreen", wait_until("fullscreen", fullscreen, 5))
        c.equal("isFullscreen reads the new state", run(f"{WINDOW}.isFullscreen()"), ("ok", True))
        c.equal("setFullscreen(false) resolves", run(f"{WINDOW}.setFullscreen(false)"), ("ok", None))
        c.check("the window is windowed again", wait_until("windowed", lambda: not fullscreen(), 5))
        c.equal("isFullscreen reads it", run(f"{WINDOW}.isFullscreen()"), ("ok", False))

        # Queries of the window, against what the X server and the window manager say, once the
        # window is back at its size and the page's viewport has followed it.
        win.activate()

        def at_rest():
            _, _, w, h = win.geometry()
            _, (vw, vh) = run("[innerWidth, innerHeight]")
            return w < 1920 and vw == w and vh < h

        wait_until("the window and the page at the window's own size", at_rest, 20)
        x, y, width, height = win.geometry()
        _, viewport = run("[innerWidth, innerHeight]")
        left, right, top, bottom = (int(v) for v in win.prop("_NET_FRAME_EXTENTS").split(","))
        subprocess.run(["xdotool", "mousemove", str(x + 100), str(y + 200)], check=True)
        queries = [
            ("isFocused", f"{WINDOW}.isFocused()", True),
            ("isResizable", f"{WINDOW}.isResizable()", True),
            ("isMaximizable", f"{WINDOW}.isMaximizable()", True),
            ("isMinimizable", f"{WINDOW}.isMinimizable()", True),
            ("isClosable", f"{WINDOW}.isClosable()", True),
            ("isEnabled", f"{WINDOW}.isEnabled()", True),
            ("isDecorated", f"{WINDOW}.isDecorated()", True),
            ("theme", f"{WINDOW}.theme()", "dark"),
            ("title", f"{WINDOW}.title()", win.title()),
            ("scaleFactor", f"{WINDOW}.scaleFactor()", 1),
            # The web view fills the client window below the menu bar.
            ("innerPosition", f"{WINDOW}.innerPosition().then((p) => [p.x, p.y])",
             [x, y + height - viewport[1]]),
            ("innerSize", f"{WINDOW}.innerSize().then((s) => [s.width, s.height])", viewport),
            ("outerSize", f"{WINDOW}.outerSize().then((s) => [s.width, s.height])",
             [width + left + right, height + top + bottom]),
            ("outerPosition", f"{WINDOW}.outerPosition().then((p) => [p.x, p.y])", [x - left, y - top]),
            ("webview position", "__VANTORO__.webview.getCurrentWebview().position().then((p) => [p.x, p.y])",
             [0, height - viewport[1]]),
            ("cursorPosition", "__VANTORO__.window.cursorPosition().then((p) => [p.x, p.y])", [x + 100, y + 200]),
            ("currentMonitor", "__VANTORO__.window.currentMonitor().then((m) => [m.position.x, m.position.y, "
             "m.size.width, m.size.height])", [0, 0, 1920, 1080]),
            ("getAllWindows", "__VANTORO__.window.getAllWindows().then((l) => l.map((w) => w.label))", ["main"]),
        ]
        for name, js, expected in queries:
            c.equal(f"{name} on the home page", run(js), ("ok", expected))
        c.equal("the inspector is off in the program",
                run("__VANTORO__.core.invoke('plugin:webview|internal_toggle_devtools')"),
                ("error", 'the web view of window "main" has no inspector: the developer extras are off'))

        # Frames inside an allowed page: no global object, and a message posted straight to the
        # handler is refused.
        go(FRAMES, [SAME_ORIGIN_FRAME, CROSS_ORIGIN_FRAME])
        for frame in (SAME_ORIGIN_FRAME, CROSS_ORIGIN_FRAME):
            c.equal(f"no global object in the frame {frame}", run("typeof window.__VANTORO__", frame),
                    ("ok", "undefined"))
            for name, key in (("without a key", ""), ("with a guessed key", ", key: '0'.repeat(64)")):
                post = ("window.webkit.messageHandlers.vantoro.postMessage("
                        "{cmd: 'plugin:window|set_fullscreen', args: {label: 'main', value: true}" + key + "})")
                c.equal(f"setFullscreen posted {name} from the frame {frame}", run(post, frame),
                        ("error", REFUSED_SENDER))
        c.equal("the cross-origin frame cannot reach the page's object",
                run("(() => { try { return typeof parent.__VANTORO__; } catch (e) { return e.name; } })()",
                    CROSS_ORIGIN_FRAME), ("ok", "SecurityError"))
        # The frames' messages went to the page's own queue: a change they had started would be
        # carried out before this answer.
        c.equal("the page around them still may ask", run(f"{WINDOW}.isFullscreen()"), ("ok", False))
        c.check("the frames left the window windowed", not fullscreen())

        # Hosts that have no grant.
        for url in NOT_GRANTED:
            go(url)
            c.equal(f"setFullscreen from {url}", run(f"{WINDOW}.setFullscreen(true)"),
                    ("error", "Command plugin:window|set_fullscreen not allowed by ACL"))
            c.equal(f"isFullscreen from {url}", run(f"{WINDOW}.isFullscreen()"),
                    ("error", "Command plugin:window|is_fullscreen not allowed by ACL"))
        # Back on a granted page: its first call comes after any change a refused call could have
        # started.
        go(HOME)
        c.equal("the home page reads the window windowed", run(f"{WINDOW}.isFullscreen()"), ("ok", False))
        c.check("the refused calls left the window windowed", not fullscreen())

        win.close()
        c.equal("closing the window ends the program with 0", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Video in the built program on a machine without a GPU render node: the program has the engine
composite without GL, and the fixture's clip still plays, in the window, in the window's
fullscreen (the player's own button) and in the page's fullscreen (the Fullscreen API).

    ns-run.sh --own-display playback_test.py VANTORO
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import (App, Checks, Fixture, Timeout, hide_render_nodes, process_environment,  # noqa: E402
                 process_name, process_tree, require_display, wait_until)

WATCH = "https://www.daviruz.com/watch?v=fixture0001"

# The home page, which the program opens, sends the page on to the clip. There, a click on the
# video asks for the video's own fullscreen (which needs the user's gesture), and the page reports
# the clip's state five times a second; "frames" counts the frames shown since the page started.
PROBE = """
(() => {
  if (window !== window.top) return;
  if (location.pathname === '/') { location.replace('/watch?v=fixture0001'); return; }
  document.addEventListener('DOMContentLoaded', () => {
    const v = document.querySelector('video');
    if (!v) return;
    // Each pass from the start: after the engine's own loop (a seek to the start) its currentTime
    // stays put, and it stops showing frames once the page's fullscreen ends, in a bare web view too.
    v.loop = false;
    v.addEventListener('ended', () => { v.load(); v.play(); });
    // The engine counts the frames shown from nought again on every pass.
    let frames = 0, last = 0;
    v.addEventListener('click', () => v.requestFullscreen()
      .catch((e) => fixture.report('fullscreen-refused', {message: String(e)})));
    setInterval(() => {
      const now = v.getVideoPlaybackQuality().totalVideoFrames;
      frames += now >= last ? now - last : now;
      last = now;
      const r = v.getBoundingClientRect();
      fixture.report('tick', {time: v.currentTime, paused: v.paused, frames,
                              fullscreenElement: document.fullscreenElement?.tagName ?? null,
                              video: [r.x, r.y, r.width, r.height], innerHeight, controls: fixture.controls()});
    }, 200);
  });
})();
"""

# Only the shell's start-up choices at debug: the rendering line is one of them.
ENV = {"VANTORO_LOG": "info,shell::runtime=debug",
       "WEBKIT_DISABLE_DMABUF_RENDERER": None, "WEBKIT_DISABLE_COMPOSITING_MODE": None}


def main():
    require_display()
    hide_render_nodes()
    fixture, c = Fixture(), Checks()
    fixture.set_probe(PROBE)

    def tick(since, match=lambda t: True, timeout=10):
        return fixture.wait_report(lambda r: r.get("kind") == "tick" and match(r), timeout, since)

    def keeps_playing(what):
        """Whether the clip goes on: its time moves and it shows a dozen new frames (half a second
        of the clip). A picture that stands still never gets there; a busy machine only takes
        longer, so the bound is generous and no rate is asked for."""
        first = tick(fixture.mark())
        went_on = lambda t: not t["paused"] and t["time"] != first["time"] and t["frames"] - first["frames"] >= 12
        try:
            later = tick(fixture.mark(), went_on, 30)
        except Timeout:
            later = None
        last = later or fixture.reports("tick")[-1]
        c.check(f"the clip plays on {what}", later is not None,
                f"{last['frames'] - first['frames']} new frames, time {first['time']:.2f} -> {last['time']:.2f} s, "
                f"paused: {last['paused']}")

    with App.start(sys.argv[1], fixture, env=ENV) as app:
        line = app.wait_log("GPU render node", 20)
        c.check("without a render node the shell says it renders without GL, at debug",
                "DEBUG shell::runtime] no GPU render node in /dev/dri" in line
                and "WEBKIT_DISABLE_DMABUF_RENDERER=1" in line, line)
        win = app.window()
        playing = fixture.wait_report(lambda r: r.get("kind") == "video" and r.get("event") == "playing"
                                      and r.get("url") == WATCH, 20)
        c.check("the clip reaches playing", not playing["paused"], playing)

        # Those still running: the home page's may have ended with the navigation.
        web = [e for e in (process_environment(p) for p in process_tree(app.proc.pid)
                           if process_name(p) == "WebKitWebProcess") if e]
        c.check("the engine has a web process", web)
        c.equal("the web processes run with the switch",
                {e.get("WEBKIT_DISABLE_DMABUF_RENDERER") for e in web}, {"1"})

        start = tick(0, lambda t: t["time"] > 1.0, 15)
        c.check("its time passes one second", not start["paused"], start)
        keeps_playing("in the window")

        fullscreen = lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
        windowed = lambda: not fullscreen()

        # The player's fullscreen button: the window's own fullscreen.
        now = tick(fixture.mark())
        win.click_control(now["controls"]["fullscreen"], now["innerHeight"])
        c.check("the player's button makes the window fullscreen", wait_until("fullscreen", fullscreen, 5))
        big = tick(fixture.mark(), lambda t: t["innerHeight"] > now["innerHeight"], 5)
        keeps_playing("in the fullscreen window")
        win.click_control(big["controls"]["fullscreen"], big["innerHeight"])
        c.check("the button again leaves fullscreen", wait_until("windowed", windowed, 5))
        tick(fixture.mark(), lambda t: t["innerHeight"] == now["innerHeight"], 5)
        keeps_playing("after the window's fullscreen")

        # The page's fullscreen: the engine shows the video alone on the whole screen.
        now = tick(fixture.mark())
        x, y, w, h = now["video"]
        mark = fixture.mark()
        win.click_page(x + w / 2, y + h / 2, now["innerHeight"])
        refused = lambda: fixture.reports("fullscreen-refused", mark)
        entered = tick(mark, lambda t: t["fullscreenElement"] is not None or refused(), 5)
        c.check("a click on the video puts it in the page's fullscreen", entered["fullscreenElement"] == "VIDEO",
                refused() or entered)
        c.check("the window follows the page into fullscreen", wait_until("fullscreen", fullscreen, 5))
        keeps_playing("in the page's fullscreen")
        win.key("Escape")
        left = tick(fixture.mark(), lambda t: t["fullscreenElement"] is None, 5)
        c.check("Escape leaves the page's fullscreen", left["fullscreenElement"] is None)
        c.check("the window follows the page out of fullscreen", wait_until("windowed", windowed, 5))
        keeps_playing("after the page's fullscreen")

        c.equal("the clip never reported an error",
                [r for r in fixture.reports("video") if r.get("event") == "error"], [])
        win.close()
        c.equal("closing the window ends the program with 0", app.wait_exit(), 0)
    c.finish()


if __name__ == "__main__":
    main()

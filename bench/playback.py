#!/usr/bin/env python3
"""Video playback in the program on a machine without a GPU render node, as the end-to-end test
plays it (tests/e2e/playback_test.py, same page script): the frames a second that the clip shows
and the CPU that the program's whole process tree takes, in the window, in the window's
fullscreen (the player's button), after it, in the page's fullscreen (the video's own) and after
that.

    bench/playback.py VANTORO [--runs N] [--seconds S]

Each phase is measured for S seconds once the window is in its state: frames from the page's own
count (getVideoPlaybackQuality) against the page's clock, CPU from /proc (user and system time of
every process of the tree, in cores). The clip is 25 frames a second at 320 by 180, scaled to
fill what the player shows. Prints every run, then the medians. Needs root: it runs itself inside
tests/e2e/ns-run.sh with a display of its own (1920 by 1080, software compositing).
"""
import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from lib import App, Fixture, hide_render_nodes, process_tree, run_in_namespace, wait_until  # noqa: E402
from playback_test import ENV, PROBE, WATCH  # noqa: E402

PHASES = ["window", "window fullscreen", "after it", "page fullscreen", "after that"]
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(root):
    """User and system time of the process tree so far, in seconds."""
    total = 0
    for pid in process_tree(root):
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICKS


def one_run(binary, fixture, seconds):
    """{phase: (frames a second, cores)} of one start."""
    def tick(since, match=lambda t: True):
        return fixture.wait_report(lambda r: r.get("kind") == "tick" and match(r), 30, since)

    def measure(pid):
        first, cpu0 = tick(fixture.mark()), cpu_seconds(pid)
        time.sleep(seconds)
        last, cpu1 = tick(fixture.mark()), cpu_seconds(pid)
        span = (last["at"] - first["at"]) / 1000
        return (last["frames"] - first["frames"]) / span, (cpu1 - cpu0) / span

    out = {}
    with App.start(binary, fixture, env=ENV) as app:
        win = app.window()
        fixture.wait_report(lambda r: r.get("kind") == "video" and r.get("event") == "playing"
                            and r.get("url") == WATCH, 30)
        fullscreen = lambda: "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
        now = tick(0, lambda t: t["time"] > 1.0)
        out["window"] = measure(app.proc.pid)

        win.click_control(now["controls"]["fullscreen"], now["innerHeight"])
        wait_until("fullscreen", fullscreen)
        big = tick(fixture.mark(), lambda t: t["innerHeight"] > now["innerHeight"])
        out["window fullscreen"] = measure(app.proc.pid)
        win.click_control(big["controls"]["fullscreen"], big["innerHeight"])
        wait_until("windowed", lambda: not fullscreen())
        now = tick(fixture.mark(), lambda t: t["innerHeight"] == now["innerHeight"])
        out["after it"] = measure(app.proc.pid)

        x, y, w, h = now["video"]
        win.click_page(x + w / 2, y + h / 2, now["innerHeight"])
        tick(fixture.mark(), lambda t: t["fullscreenElement"] is not None)
        wait_until("fullscreen", fullscreen)
        out["page fullscreen"] = measure(app.proc.pid)
        win.key("Escape")
        tick(fixture.mark(), lambda t: t["fullscreenElement"] is None)
        wait_until("windowed", lambda: not fullscreen())
        out["after that"] = measure(app.proc.pid)

        win.close()
        app.wait_exit()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("vantoro")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=3.0, help="how long each phase is measured")
    args = ap.parse_args()

    run_in_namespace()

    hide_render_nodes()
    fixture = Fixture()
    fixture.set_probe(PROBE)
    runs = []
    for i in range(args.runs):
        result = one_run(args.vantoro, fixture, args.seconds)
        runs.append(result)
        print(f"run {i + 1}: " + "   ".join(f"{p} {result[p][0]:5.1f} fps {result[p][1]:4.2f} cores"
                                            for p in PHASES), flush=True)
    print(f"\nmedian of {args.runs} runs, {args.seconds:g} s each phase")
    for p in PHASES:
        fps = statistics.median(r[p][0] for r in runs)
        cores = statistics.median(r[p][1] for r in runs)
        print(f"  {p:18} {fps:5.1f} frames a second   {cores:4.2f} cores")


if __name__ == "__main__":
    main()

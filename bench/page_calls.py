#!/usr/bin/env python3
"""How soon the next page's bridge works after a page that flooded the bridge has gone, and whether
a close that comes together with a menu command stays quiet.

    bench/page_calls.py VANTORO [--runs N] [--closes M]

Pages: runs tests/e2e/page_calls_test.py N times (each run: a watch page fires 2,000 mixed window
calls and is left 300 ms later by a navigation, a reload, the menu's Home and the menu's Reload)
and prints, for each way of leaving, the seconds from the new page's load event to its first
isFullscreen() answer and to the F key's effect, run by run, and how many runs stayed within 2 s.

Closes: M starts of the program on a watch page that keeps the window busy with its calls, each
closed (WM_DELETE_WINDOW) together with a menu command that waits for the window manager (Always on Top, Enter Fullscreen), the close 0 to
2 ms after the command's key; prints each run's exit code, its error lines and the handlers'
debug lines (which show the runs where the command found its window closed). Needs root: it runs itself inside tests/e2e/ns-run.sh with a display of its own.
"""
import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from lib import STEERING_PROBE, App, Fixture, command, go, run_in_namespace, top_load  # noqa: E402

HOME = "https://www.daviruz.com/"
WATCH = "https://www.daviruz.com/watch?v=fixture0001"
FIGURES = re.compile(r"^\s+(.+?): first answer ([\d.]+) s after the load.*?(?:, F key ([\d.]+) s after the load)?$")
ACCEPT = 2.0


def pages(binary, runs):
    seen = {}
    for i in range(runs):
        res = subprocess.run([sys.executable, str(ROOT / "tests" / "e2e" / "page_calls_test.py"), binary],
                             capture_output=True, text=True, timeout=300)
        if res.returncode != 0:
            print(f"run {i + 1}: the test failed:\n{res.stdout}{res.stderr}", flush=True)
        for line in res.stdout.splitlines():
            m = FIGURES.match(line)
            if m:
                name, answer, key = m.group(1), float(m.group(2)), m.group(3)
                seen.setdefault(name, []).append((answer, float(key) if key else None))
                print(f"run {i + 1} {line.strip()}", flush=True)
    print(f"\nseconds after the new page's load, {runs} runs")
    for name, figures in seen.items():
        answers = [a for a, _ in figures]
        keys = [k for _, k in figures if k is not None]
        line = (f"  {name:22} first answer {' '.join(f'{a:.2f}' for a in answers)}"
                f"  (within {ACCEPT:g} s: {sum(a <= ACCEPT for a in answers)}/{len(answers)})")
        if keys:
            line += (f"   F key {' '.join(f'{k:.2f}' for k in keys)}"
                     f"  (within {ACCEPT:g} s: {sum(k <= ACCEPT for k in keys)}/{len(keys)})")
        print(line, flush=True)


def closes(binary, runs):
    fixture = Fixture()
    fixture.set_probe(STEERING_PROBE)
    quiet = hits = 0
    for i in range(runs):
        key = ("ctrl+shift+t", "ctrl+f")[i % 2]
        # The close comes while the command waits for the window manager in some of the runs.
        delay = (i // 4) * 0.0005
        mark = fixture.mark()
        # The handlers' debug lines show the runs where the command found its window closed.
        with App.start(binary, fixture, env={"VANTORO_LOG": "info,quillmere::handlers=debug"}) as app:
            win = app.window()
            top_load(fixture, HOME, mark)
            go(fixture, WATCH)
            # The page keeps the window busy, as a flood of its calls does: the menu command's
            # change waits behind the one under way.
            command(fixture, "(() => { const w = __VANTORO__.window.getCurrentWindow();"
                             " for (let i = 0; i < 2000; i++) w.setFullscreen(i % 2 === 0).catch(() => {}); })()")
            win.activate()
            # The key through the X server, then, a few milliseconds later, the close as the
            # window manager's close button sends it.
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(delay)
            win.close()
            code = app.wait_exit(20)
            errors = [line for line in app.log() if line[1] == "ERROR"]
            raced = [line for line in app.log() if line[2].startswith("quillmere::handlers") and line[1] == "DEBUG"]
        quiet += code == 0 and not errors
        hits += bool(raced or errors)
        print(f"close {i + 1:2}: {key:12} {delay * 1000:3.1f} ms before the close:"
              f" exit {code}, {len(errors)} error lines, {len(raced)} debug lines of the handlers"
              + "".join(f"\n      {e}" for e in errors + raced), flush=True)
    print(f"\n{quiet} of {runs} closes ended with 0 and no error line; in {hits} the command met a closed window",
          flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("vantoro")
    ap.add_argument("--runs", type=int, default=5, help="runs of the page cases")
    ap.add_argument("--closes", type=int, default=20, help="closes together with a menu command")
    args = ap.parse_args()
    run_in_namespace()
    if args.runs:
        pages(os.path.abspath(args.vantoro), args.runs)
    if args.closes:
        closes(os.path.abspath(args.vantoro), args.closes)


if __name__ == "__main__":
    main()

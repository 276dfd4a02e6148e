#!/usr/bin/env python3
"""Start-up cost of the program against the engine's floor (bench/floor.c: a bare GTK window
with one WebKitGTK web view on the same page, on the engine's default rendering) and, when
`chromium` is installed, against Chromium in app mode on the same page.

    bench/startup.py VANTORO FLOOR [--runs N] [--settle S]

Round by round, each round in a new order, each start with fresh XDG folders (Chromium also with
a fresh profile): the time from exec to the home page's load event, and, S seconds after that,
the PSS and the USS of the whole process tree (the program and its web, network and other child
processes) from /proc/PID/smaps_rollup. The load event's time is the page's own clock
(performance.timeOrigin + performance.now(), wall-clock milliseconds, reported by the fixture's
script) against the wall clock just before exec: the report's trip to the fixture server would add
a delay of the fixture's own to every candidate. Prints every start, then the medians: time and
its ratio to the bare window, PSS, USS and USS against the bare window's, and the targets. Needs
root: it runs itself inside tests/e2e/ns-run.sh with a display of its own.
"""
import argparse
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from lib import App, Fixture, process_tree, run_in_namespace  # noqa: E402

HOME = "https://www.daviruz.com/"
TIME_TARGET = 0.70     # vantoro's time to load at most 0.70 times the bare window's
USS_TARGET = -100.0    # vantoro's USS at least 100 MiB below the bare window's

# Every candidate runs on the engine's default unless it chooses otherwise itself: the user's own
# rendering switches, if the benchmark's caller has them, are not passed on.
CLEAN_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": None, "WEBKIT_DISABLE_COMPOSITING_MODE": None,
             "VANTORO_LOG": "warn"}

# Chromium as a person would start a site in app mode, plus what a machine without network needs:
# no background requests (component updates, sync, safe-browsing lists, variations), which would
# otherwise wait on hosts that do not resolve here, and no keyring over D-Bus.
CHROMIUM_ARGS = ["--no-sandbox", "--no-first-run", "--ignore-certificate-errors",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--password-store=basic"]


def memory_kib(pid):
    """(PSS, USS) of one process. PSS shares each page among every process that maps it, the
    machine's other processes included; USS, its private pages alone, depends on them less: only
    a library's page that no other process maps counts as private, so other programs on the same
    libraries (another WebKitGTK program, say) lower it too."""
    pss = uss = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key == "Pss":
                pss = int(rest.split()[0])
            elif key in ("Private_Clean", "Private_Dirty"):
                uss += int(rest.split()[0])
    except OSError:
        pass
    return pss, uss


def one_run(binary, args, fixture, settle):
    """(seconds from exec to the load event, PSS MiB, USS MiB, processes) of one start."""
    if callable(args):
        args = args()
    mark = fixture.mark()
    t0 = time.time()
    app = App.start(binary, fixture, args, env=CLEAN_ENV)
    try:
        load = fixture.wait_report(lambda r: r["kind"] == "load" and r["top"], timeout=60, since=mark)
        elapsed = load["at"] / 1000 - t0
        time.sleep(settle)
        pids = process_tree(app.proc.pid)
        per_process = [memory_kib(p) for p in pids]
        pss = sum(m[0] for m in per_process) / 1024
        uss = sum(m[1] for m in per_process) / 1024
        app.window().close()
        app.wait_exit(10)
        return elapsed, pss, uss, len(pids)
    finally:
        app.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("vantoro")
    ap.add_argument("floor")
    ap.add_argument("--runs", type=int, default=9, help="rounds (each candidate once per round)")
    ap.add_argument("--settle", type=float, default=1.0, help="seconds after load before memory is read")
    args = ap.parse_args()

    run_in_namespace()

    fixture = Fixture()
    subjects = [("vantoro", args.vantoro, []), ("floor", args.floor, [HOME])]
    chromium = shutil.which("chromium")
    if chromium:
        def chromium_args():
            profile = tempfile.mkdtemp(prefix="chromium.", dir=fixture.state)
            return [*CHROMIUM_ARGS, f"--user-data-dir={profile}", f"--app={HOME}"]
        subjects.append(("chromium", chromium, chromium_args))
    else:
        print("chromium is not installed: vantoro and the bare window only", flush=True)
    results = {name: [] for name, _, _ in subjects}
    for name, binary, extra in subjects:  # warm-up: disk cache, GStreamer registry
        one_run(binary, extra, fixture, 0)
    for i in range(args.runs):
        # Each round in another order, so that no candidate always follows the same one.
        k = i % len(subjects)
        for name, binary, extra in subjects[k:] + subjects[:k]:
            elapsed, pss, uss, count = one_run(binary, extra, fixture, args.settle)
            results[name].append((elapsed, pss, uss))
            print(f"run {i + 1:2} {name:8} load {elapsed * 1000:7.1f} ms   PSS {pss:7.1f} MiB"
                  f"   USS {uss:7.1f} MiB   ({count} processes)", flush=True)

    med = {name: [statistics.median(run[k] for run in r) for k in range(3)] for name, r in results.items()}
    ft, fp, fu = med["floor"]
    print(f"\nmedian of {args.runs} runs   time to load       vs bare window   PSS of the tree"
          f"   USS of the tree   USS vs bare window")
    for name in results:
        t, p, u = med[name]
        label = "bare window" if name == "floor" else name
        print(f"  {label:12}     {t * 1000:7.1f} ms       {t / ft:6.3f} x      {p:7.1f} MiB"
              f"       {u:7.1f} MiB       {u - fu:+7.1f} MiB")
    vt, _, vu = med["vantoro"]
    verdict = [f"time {vt / ft:.3f} x <= {TIME_TARGET:.2f} x {'met' if vt / ft <= TIME_TARGET else 'MISSED'}"]
    if "chromium" in med:
        ct = med["chromium"][0]
        verdict.append(f"below Chromium's {ct / ft:.3f} x {'met' if vt < ct else 'MISSED'}")
    verdict.append(f"USS {vu - fu:+.1f} MiB <= {USS_TARGET:+.0f} MiB "
                   f"{'met' if vu - fu <= USS_TARGET else 'MISSED'}")
    print("  target: " + "; ".join(verdict))


if __name__ == "__main__":
    main()

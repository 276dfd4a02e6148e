#!/usr/bin/env python3
"""Start-up cost of the program against the engine's floor (bench/floor.c: a bare GTK window
with one WebKitGTK web view on the same page).

    bench/startup.py VANTORO FLOOR [--runs N] [--settle S]

Run by run, alternating, each with fresh XDG folders: the time from exec to the home page's load
event (as the fixture server receives the page's report; both sides use CLOCK_MONOTONIC), and,
S seconds after that, the PSS and the USS of the whole process tree (the program and its web,
network and other child processes) from /proc/PID/smaps_rollup. Prints the medians and their ratio and
difference. Needs root: it runs itself inside tests/e2e/ns-run.sh with a display of its own.
"""
import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from lib import App, Fixture  # noqa: E402

HOME = "https://www.daviruz.com/"
TIME_TARGET = 1.10     # at most 10 % slower than the floor
MEMORY_TARGET = 15.0   # at most 15 MiB more than the floor


def tree(root):
    """The pid and every descendant of it."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def memory_kib(pid):
    """(PSS, USS) of one process. PSS shares each page among every process that maps it, the
    machine's other processes included; USS, its private pages alone, does not depend on them."""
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
    mark = fixture.mark()
    t0 = time.monotonic()
    app = App.start(binary, fixture, args, env={"VANTORO_LOG": "warn"})
    try:
        load = fixture.wait_report(lambda r: r["kind"] == "load" and r["top"], timeout=60, since=mark)
        elapsed = load["t"] - t0
        time.sleep(settle)
        pids = tree(app.proc.pid)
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
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--settle", type=float, default=1.0, help="seconds after load before memory is read")
    args = ap.parse_args()

    if "E2E_STATE" not in os.environ:
        ns_run = ROOT / "tests" / "e2e" / "ns-run.sh"
        os.execvp("bash", ["bash", str(ns_run), "--own-display", sys.executable, *sys.argv])

    fixture = Fixture()
    subjects = [("vantoro", args.vantoro, []), ("floor", args.floor, [HOME])]
    results = {name: [] for name, _, _ in subjects}
    for name, binary, extra in subjects:  # warm-up: disk cache, GStreamer registry
        one_run(binary, extra, fixture, 0)
    for i in range(args.runs):
        for name, binary, extra in (subjects if i % 2 == 0 else subjects[::-1]):
            elapsed, pss, uss, count = one_run(binary, extra, fixture, args.settle)
            results[name].append((elapsed, pss, uss))
            print(f"run {i + 1:2} {name:8} load {elapsed * 1000:7.1f} ms   PSS {pss:7.1f} MiB"
                  f"   USS {uss:7.1f} MiB   ({count} processes)", flush=True)

    med = {name: [statistics.median(run[k] for run in r) for k in range(3)] for name, r in results.items()}
    (vt, vp, vu), (ft, fp, fu) = med["vantoro"], med["floor"]
    print(f"\nmedian of {args.runs} runs   time to load   PSS of the tree   USS of the tree")
    print(f"  vantoro             {vt * 1000:7.1f} ms     {vp:7.1f} MiB       {vu:7.1f} MiB")
    print(f"  floor               {ft * 1000:7.1f} ms     {fp:7.1f} MiB       {fu:7.1f} MiB")
    print(f"  vantoro vs floor    {vt / ft:7.3f} x      {vp - fp:+7.1f} MiB       {vu - fu:+7.1f} MiB")
    print(f"  target              {TIME_TARGET:7.3f} x      {MEMORY_TARGET:+7.1f} MiB  ->  time "
          f"{'met' if vt / ft <= TIME_TARGET else 'MISSED'}, memory (PSS) "
          f"{'met' if vp - fp <= MEMORY_TARGET else 'MISSED'}")


if __name__ == "__main__":
    main()

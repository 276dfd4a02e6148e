#!/usr/bin/env python3
"""A page's bridge calls live as long as the page: a watch page fires 2,000 mixed calls that change
the window (setFullscreen, maximize, setAlwaysOnTop with random values, and the matching queries)
and is left 300 ms later, by a navigation, a reload, or the menu's Home and Reload. The next page's
first call is answered while at most the one change that was under way still lands, and the
player's F key switches the window.

    ns-run.sh --own-display page_calls_test.py VANTORO

The seconds from the new page's load to its first answer and to the F key's effect are printed
for each case (bench/page_calls.py runs the cases several times and sums them up).
"""
import json
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import (App, Checks, Fixture, Timeout, command, go, polling_probe, require_display,  # noqa: E402
                 top_load, wait_until)

HOME = "https://www.daviruz.com/"
WATCH = "https://www.daviruz.com/watch?v=fixture0001"
NEXT = "https://www.daviruz.com/watch?v=fixture0002"
CALLS = 2000
# Long enough for a page that is still waiting for its own calls; the acceptance figure (2 s) is
# the benchmark's to measure, not this test's.
ANSWER_WITHIN = 20

# Every top page asks whether the window is fullscreen as soon as it has loaded and reports the
# answer ("first-answer", with its delay after the load event on the page's own clock); it
# reports how many of its calls had settled when it goes ("leaving"); and it runs the test's
# "command" reports.
PROBE = polling_probe("""
  if (window !== window.top) return;
  const w = window.__VANTORO__.window.getCurrentWindow();
  // The old page's promises may still settle after it has gone, where window is the next page's.
  const calls = window.calls = {made: 0, settled: 0};
  addEventListener('pagehide', () => fixture.report('leaving', calls));
  addEventListener('load', () => {
    const loaded = performance.now();
    w.isFullscreen().then(
      (on) => fixture.report('first-answer', {on, after: performance.now() - loaded}),
      (e) => fixture.report('first-answer', {error: String(e), after: performance.now() - loaded}));
  });""", "(0, eval)(r.js)", "{}")

# The page's flood: each call is one of the setters with a random value or one of the queries,
# drawn from a fixed sequence, so every run makes the same calls.
FLOOD = """(() => {
  const w = window.__VANTORO__.window.getCurrentWindow();
  const calls = window.calls;
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const kinds = [() => w.setFullscreen(next() < 0.5), () => w.maximize(), () => w.setAlwaysOnTop(next() < 0.5),
                 () => w.isFullscreen(), () => w.isMaximized(), () => w.isAlwaysOnTop()];
  for (let i = 0; i < CALLS; i++) {
    const call = kinds[Math.floor(next() * kinds.length)]();
    calls.made++;
    call.then(() => calls.settled++, () => calls.settled++);
  }
  fixture.report('flood', {made: calls.made});
  LEAVE
})()"""

LEAVE_BY_SCRIPT = "setTimeout(() => { %s; }, 300);"


def flood(leave):
    return FLOOD.replace("CALLS", str(CALLS)).replace("LEAVE", leave)


class StateSpy:
    """Every write of the window's _NET_WM_STATE, as (CLOCK_MONOTONIC time, atoms), read with
    xprop -spy: each write the window manager makes is one line. The times are when this process
    read the lines, which a busy machine delays; mark() puts a marker into the same stream of
    property changes, so that what came after a moment is known by the X server's order instead."""

    MARK = "_VANTORO_TEST_MARK"

    def __init__(self, win):
        self.win = win
        self.changes = []
        self.marks = 0
        self._lock = threading.Lock()
        self._set_mark()  # the property must exist before xprop spies on it
        self._proc = subprocess.Popen(["stdbuf", "-oL", "xprop", "-spy", "-id", str(win.id), "_NET_WM_STATE",
                                       self.MARK], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _set_mark(self):
        subprocess.run(["xprop", "-id", str(self.win.id), "-f", self.MARK, "32c", "-set", self.MARK, str(self.marks)],
                       check=True, timeout=10)

    def _read(self):
        for line in self._proc.stdout:
            with self._lock:
                self.changes.append((time.monotonic(), line.strip()))

    def mark(self):
        """A new marker in the stream, once the spy has read it back; its number."""
        self.marks += 1
        self._set_mark()
        line = f"{self.MARK}(CARDINAL) = {self.marks}"
        wait_until("the spy's marker", lambda: any(text == line for _, text in self.lines()), 20)
        return self.marks

    def lines(self):
        with self._lock:
            return list(self.changes)

    def since(self, t=None, mark=None):
        """The state changes read at or after t, or that came after the marker `mark`; the window
        manager also writes the state again unchanged, which is no change."""
        marker = f"{self.MARK}(CARDINAL) = {mark}"
        out, last, after = [], None, mark is None
        for when, text in self.lines():
            if text.startswith(self.MARK):
                after = after or text == marker
                continue
            if after and (t is None or when >= t) and text != last:
                out.append((when, text))
            last = text
        return out

    def stop(self):
        self._proc.terminate()
        self._proc.wait(5)


def main():
    require_display()
    binary = sys.argv[1]
    fixture, c = Fixture(), Checks()
    fixture.set_probe(PROBE)

    def top(kind, url=None):
        return lambda r: r.get("kind") == kind and r.get("top") and (url is None or r.get("url") == url)

    begin = fixture.mark()
    with App.start(binary, fixture, env={"VANTORO_LOG": "info"}) as app:
        win = app.window()
        top_load(fixture, HOME, begin)
        load = go(fixture, WATCH)
        # The page takes the keyboard focus, so that the F key reaches the player's script.
        win.click_page(5, load["innerHeight"] - 5, load["innerHeight"])
        spy = StateSpy(win)

        cases = [
            ("a navigation", LEAVE_BY_SCRIPT % f"location.href = {json.dumps(NEXT)}", None, NEXT, True),
            ("a reload", LEAVE_BY_SCRIPT % "location.reload()", None, NEXT, True),
            ("Home from the menu", "", "ctrl+shift+h", HOME, False),
            ("Reload from the menu", "", "ctrl+r", WATCH, True),
        ]
        for name, leave, key, arrival, player in cases:
            mark = fixture.mark()
            command(fixture, flood(leave))
            fixture.wait_report(top("flood"), 10, mark)
            if key:
                time.sleep(0.3)  # when the menu command comes, not a wait for a state
                win.key(key)
            leaving = fixture.wait_report(top("leaving"), 20, mark)
            c.check(f"{name}: the old page went with calls still waiting", leaving["settled"] < CALLS,
                    f"{leaving['settled']} of {leaving['made']} had settled")
            try:
                fixture.wait_report(top("start", arrival), 20, mark)
                # No later than the new page's start, in the order the X server saw the changes.
                started = spy.mark()
                load = fixture.wait_report(top("load", arrival), 20, mark)
                answer = fixture.wait_report(top("first-answer", arrival), ANSWER_WITHIN, mark)
            except Timeout as e:
                c.check(f"{name}: the new page's first call is answered", False, str(e))
                break
            c.check(f"{name}: the new page's first call is answered", "on" in answer, answer)
            fixture.wait_report(top("probe-ready", arrival), 10, mark)
            # Only the change under way when the page went may still land (openbox writes the
            # window's state twice when it leaves fullscreen for maximized); the old page's waiting
            # calls would go on switching the window.
            late = spy.since(mark=started)
            c.check(f"{name}: at most the change under way lands after the new page starts", len(late) <= 2,
                    f"{len(late)} changes, the first ones: {late[:4]}")
            figures = f"first answer {answer['after'] / 1000:.2f} s after the load ({len(late)} late switches)"
            if player:
                before = "_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()
                pressed = time.monotonic()
                win.key("f")
                try:
                    wait_until("the F key's effect",
                               lambda: ("_NET_WM_STATE_FULLSCREEN" in win.net_wm_state()) != before, ANSWER_WITHIN)
                    toggled = spy.since(pressed)
                    flipped = next((t for t, atoms in toggled
                                    if ("_NET_WM_STATE_FULLSCREEN" in atoms) != before), time.monotonic())
                    figures += f", F key {flipped - load['t']:.2f} s after the load"
                    c.check(f"{name}: the F key switches fullscreen", True)
                except Timeout as e:
                    c.check(f"{name}: the F key switches fullscreen", False, str(e))
            print(f"     {name}: {figures}", flush=True)
            if arrival == HOME:
                go(fixture, WATCH)
        spy.stop()

        errors = [line for line in app.log() if line[1] == "ERROR"]
        c.equal("no error lines", errors, [])
        win.close()
        c.equal("closing the window ends the program with 0", app.wait_exit(20), 0)
    c.finish()


if __name__ == "__main__":
    main()

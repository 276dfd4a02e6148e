#!/usr/bin/env bash
# Builds Vantoro with its tests and runs every test. Without a display it starts Xvfb and openbox
# for the tests that need one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_TESTS=ON
cmake --build build/test -j "$jobs"

cleanup() { [ -n "${pids:-}" ] && kill $pids 2>/dev/null || true; }
trap cleanup EXIT
pids=""
if [ -z "${DISPLAY:-}" ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pids="$!"
    ready=""
    for _ in $(seq 300); do xdpyinfo -display "$display" >/dev/null 2>&1 && { ready=1; break; }; sleep 0.1; done
    [ -n "$ready" ] || { echo "test.sh: Xvfb did not start on $display" >&2; exit 1; }
    export DISPLAY=$display
    openbox >/dev/null 2>&1 &
    pids="$pids $!"
    # The display tests need the window manager itself, not its process: it manages the screen
    # once it has set _NET_SUPPORTING_WM_CHECK on the root window.
    ready=""
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { ready=1; break; }
        sleep 0.1
    done
    [ -n "$ready" ] || { echo "test.sh: openbox did not start on $display" >&2; exit 1; }
fi
export NO_AT_BRIDGE=1
# Tests never touch the user's own folders.
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
dbus-run-session -- ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"

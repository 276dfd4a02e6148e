#!/usr/bin/env bash
# The built program without a display: the start-up line, one error line, exit code 1.
set -u
bin=${VANTORO_BIN:?}
failures=0
line_re='^\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z (ERROR|WARN |INFO |DEBUG|TRACE) [^]]+\] '

check() {  # name, condition
    if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

run() {  # env assignments...; sets out and code
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$bin" 2>&1 >/dev/null)
    code=$?
}

run -u VANTORO_LOG VANTORO_LOG_STYLE=never
check "default filter: exit code 1" '[ "$code" = 1 ]'
check "default filter: two lines" '[ "$(printf "%s\n" "$out" | wc -l)" = 2 ]'
check "default filter: start-up line first" \
    '[[ "$(printf "%s\n" "$out" | sed -n 1p)" =~ ${line_re} ]] && [[ "$(printf "%s\n" "$out" | sed -n 1p)" == *" INFO  quillmere] Starting Vantoro application" ]]'
check "default filter: error line second" \
    '[[ "$(printf "%s\n" "$out" | sed -n 2p)" == *" ERROR quillmere] Failed to run application: "* ]]'

run VANTORO_LOG=warn VANTORO_LOG_STYLE=never
check "warn: exit code 1" '[ "$code" = 1 ]'
check "warn: only the error line" '[ "$(printf "%s\n" "$out" | wc -l)" = 1 ] && [[ "$out" == *" ERROR quillmere] Failed to run application: "* ]]'

run VANTORO_LOG=off
check "off: exit code 1" '[ "$code" = 1 ]'
check "off: nothing written" '[ -z "$out" ]'

run VANTORO_LOG=loud VANTORO_LOG_STYLE=never
check "bad filter: warning, then start" \
    '[[ "$(printf "%s\n" "$out" | sed -n 1p)" == *" WARN  shell::log] invalid logging directive '"'"'loud'"'"'"* ]] && [[ "$out" == *"Starting Vantoro application"* ]] && [ "$code" = 1 ]'

run VANTORO_LOG_STYLE=always
check "style always: coloured level" '[[ "$out" == *$'"'"'\e[32mINFO\e[0m'"'"'* ]]'

# The context thread cannot start: the fail-fast path, not exit code 1.
if [ -n "${NO_BIG_THREADS:-}" ]; then
    run VANTORO_LOG_STYLE=never LD_PRELOAD="$NO_BIG_THREADS"
    check "no context thread: aborted (SIGABRT)" '[ "$code" = 134 ]'
    check "no context thread: the report" \
        '[[ "$out" == *"unable to create thread with 8MiB stack: Resource temporarily unavailable"* ]]'
    check "no context thread: no run-failure line" '[[ "$out" != *"Failed to run application"* ]]'
fi

exit $((failures > 0))

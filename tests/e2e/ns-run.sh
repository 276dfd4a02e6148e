#!/usr/bin/env bash
# Runs a command where the hosted site's hosts are the fixture server on this machine.
#
#   ns-run.sh [--own-display] COMMAND [ARGS...]
#
# The command runs in private mount, network and PID namespaces: lo is up, /etc/hosts maps every
# host of fixture/hosts.txt to 127.0.0.1, /etc/ssl/certs/ca-certificates.crt is the system bundle
# plus a throwaway CA made here, and the fixture server answers on 127.0.0.1:443 (with a
# certificate for those hosts signed by that CA) and on 127.0.0.1:80. Nothing outside the
# namespaces changes, so parallel runs do not collide; X and a D-Bus session bus are reached
# through their socket files. E2E_CACHE, when set, names a folder that keeps the generated clip
# between runs. The command sees E2E_STATE, the run's folder (reports.jsonl,
# requests.jsonl, probe.js, server.log, ca.pem, media/clip.webm), removed afterwards unless the
# command failed or E2E_KEEP is set.
#
# --own-display starts an X server (Xvfb, 1920x1080) with openbox for this run alone and sets
# DISPLAY to it, so that no other test's window takes the focus or the clicks.
#
# Exit code: the command's; 77 (a skip for CTest) when namespaces cannot be made here.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--inside" ]; then
    shift
    state=$E2E_STATE
    ip link set lo up
    # GLib resolves with AI_ADDRCONFIG, which finds no IPv4 at all while 127.0.0.1 is the only
    # address: a second loopback address counts as a configured one.
    ip addr add 127.0.0.2/32 dev lo
    mount --bind "$state/hosts" /etc/hosts
    mount --bind "$state/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
    python3 "$here/fixture/server.py" --state "$state" --cert "$state/site.pem" --key "$state/site.key" \
        --ready "$state/ready" 2>>"$state/server.log" &
    server=$!
    for _ in $(seq 100); do
        [ -s "$state/ready" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$state/ready" ]; then
        echo "ns-run: the fixture server did not start:" >&2
        cat "$state/server.log" >&2
        exit 2
    fi
    if [ -n "${E2E_OWN_DISPLAY:-}" ]; then
        # The display number comes from outside: Xvfb's own choice (-displayfd) judges the lock
        # files in /tmp by process ids, which mean nothing across PID namespaces, so parallel runs
        # could take one display.
        display=:$E2E_DISPLAY_NUMBER
        # Left behind by a run that was killed: no live run has this number.
        rm -f "/tmp/.X$E2E_DISPLAY_NUMBER-lock" "/tmp/.X11-unix/X$E2E_DISPLAY_NUMBER"
        # -noreset: by default the server resets when its last client leaves, and a client that
        # connects during the reset (openbox, right after the readiness probe) is refused.
        Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >>"$state/xvfb.log" 2>&1 &
        xvfb=$!
        export DISPLAY=$display
        ready=""
        for _ in $(seq 100); do
            timeout 2 xprop -root >/dev/null 2>&1 && { ready=1; break; }
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.05
        done
        [ -n "$ready" ] || { echo "ns-run: Xvfb did not start on $display" >&2; cat "$state/xvfb.log" >&2; exit 2; }
        echo "${display#:}" >"$state/display"
        ready=""
        for _ in 1 2 3; do
            openbox >>"$state/openbox.log" 2>&1 &
            openbox=$!
            # openbox manages the screen once it has set _NET_SUPPORTING_WM_CHECK on the root.
            for _ in $(seq 100); do
                timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { ready=1; break; }
                kill -0 "$openbox" 2>/dev/null || break
                sleep 0.05
            done
            [ -n "$ready" ] && break
        done
        [ -n "$ready" ] || { echo "ns-run: openbox did not start" >&2; cat "$state/openbox.log" >&2; exit 2; }
    fi
    set +e
    "$@"
    rc=$?
    # Everything left in the namespaces is killed when this shell ends; Xvfb is asked first, so
    # that it removes its socket and lock files.
    kill "$server" ${openbox:-} ${xvfb:-} 2>/dev/null
    wait "$server" ${openbox:-} ${xvfb:-} 2>/dev/null
    exit $rc
fi

own_display=""
if [ "${1:-}" = "--own-display" ]; then
    own_display=1
    shift
fi
if [ $# -eq 0 ]; then
    sed -n '2,19s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
skip() { echo "SKIP: $*" >&2; exit 77; }
[ "$(id -u)" = 0 ] || skip "end-to-end tests need root, for private mount and network namespaces"
unshare -m -n -p -f --propagation private true 2>/dev/null ||
    skip "this system refuses private mount, network and PID namespaces (unshare failed)"
tools=(openssl python3 ffmpeg ip)
[ -z "$own_display" ] || tools+=(Xvfb openbox xprop)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "ns-run: $tool is missing (bash scripts/deps.sh --tests)" >&2; exit 2; }
done
[ -f /etc/ssl/certs/ca-certificates.crt ] || { echo "ns-run: no system CA bundle (ca-certificates)" >&2; exit 2; }

state=$(mktemp -d "${TMPDIR:-/tmp}/vantoro-e2e.XXXXXX")
export E2E_STATE=$state E2E_OWN_DISPLAY=$own_display
# A display number of this run's own: no other run that is alive has this process id.
export E2E_DISPLAY_NUMBER=$((1000 + $$ % 30000))
mapfile -t hosts < <(grep -v '^#' "$here/fixture/hosts.txt" | grep .)

# A CA that lives as long as this run, and one certificate for every host.
(
    cd "$state"
    ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vantoro end-to-end test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req "${ec[@]}" -keyout site.key -out site.csr -subj "/CN=${hosts[0]}" 2>/dev/null
    san=$(printf 'DNS:%s,' "${hosts[@]}")
    printf '%s\n' "subjectAltName=${san}IP:127.0.0.1" "basicConstraints=CA:FALSE" \
        "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >site.ext
    openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out site.pem -days 2 \
        -extfile site.ext 2>/dev/null
    cat /etc/ssl/certs/ca-certificates.crt ca.pem >ca-bundle.crt
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' >hosts
    printf '127.0.0.1\t%s\n' "${hosts[@]}" >>hosts
    # A real clip for the player: four seconds of VP8, which WebKitGTK plays through GStreamer.
    # Made once per E2E_CACHE folder (the build tree) when there is one.
    mkdir media
    cache=${E2E_CACHE:-$state}
    if [ ! -s "$cache/clip.webm" ]; then
        mkdir -p "$cache"
        part=$(mktemp "$cache/clip.XXXXXX.webm")
        ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=4 \
            -c:v libvpx -b:v 150k -deadline realtime -cpu-used 8 -an "$part"
        mv -f "$part" "$cache/clip.webm"  # atomic: parallel runs never see half a clip
    fi
    cp "$cache/clip.webm" media/clip.webm
)

set +e
# --kill-child with a PID namespace: when this script is stopped (a CTest timeout), everything the
# command started goes with it.
unshare -m -n -p -f --kill-child --mount-proc --propagation private "$0" --inside "$@"
rc=$?
set -e
if { [ $rc -eq 0 ] || [ $rc -eq 77 ]; } && [ -z "${E2E_KEEP:-}" ]; then
    rm -rf "$state"
else
    echo "ns-run: the run's folder is kept: $state" >&2
fi
exit $rc

#!/usr/bin/env bash
# Installs what building, running and testing Vantoro needs on Debian 12. Used by the README's two
# commands and by CI. Installs only what is missing.
set -euo pipefail

# dpkg-dev: dpkg-shlibdeps, which finds the Debian package's library dependencies.
build=(cmake ninja-build g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libfmt-dev nlohmann-json3-dev
       libbrotli-dev libpng-dev libx11-dev dpkg-dev)
# The site's videos play through GStreamer; without these plugins they do not play at all.
runtime=(gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gl)
tests=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox xdotool x11-utils xclip dbus openssl
       python3 ffmpeg clang-19 libclang-rt-19-dev util-linux iproute2 curl
       desktop-file-utils x11-xkb-utils)

want=("${build[@]}" "${runtime[@]}")
if [ "${1:-}" = "--tests" ]; then want+=("${tests[@]}"); fi

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

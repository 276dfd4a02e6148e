#!/usr/bin/env bash
# The Debian package: built with CPack from this build, installed with dpkg into a private root
# (the system's package database copied in, so its dependencies are checked against what is really
# installed, and nothing outside the root changes), listed, checked and removed again.
set -u
build=${BUILD_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # name, condition
    if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    echo "FAIL cpack"
    exit 1
fi
deb=$(ls "$tmp"/out/vantoro_*.deb)
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
touch "$admin/available"
dpkg_root() { dpkg --root="$root" --force-not-root "$@"; }

check "control: name, version, description" \
    '[ "$(dpkg-deb -f "$deb" Package Version Description)" = "$(printf "Package: vantoro\nVersion: 1.0.0\nDescription: Vantoro Wrapper")" ]'
depends=$(dpkg-deb -f "$deb" Depends)
for p in libwebkit2gtk-4.1-0 libgtk-3-0 gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav \
         gstreamer1.0-gl; do
    check "depends on $p" '[[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]]'
done

check "dpkg -i installs cleanly" 'dpkg_root -i "$deb" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; false; }'
check "installed" '[ "$(dpkg_root -s vantoro 2>/dev/null | sed -n "s/^Status: //p")" = "install ok installed" ]'
listed=$(dpkg_root -L vantoro 2>/dev/null)
for f in /usr/bin/vantoro /usr/share/applications/vantoro.desktop /usr/share/icons/hicolor/32x32/apps/vantoro.png \
         /usr/share/icons/hicolor/128x128/apps/vantoro.png /usr/share/icons/hicolor/256x256/apps/vantoro.png; do
    check "lists $f" 'grep -qx "$f" <<<"$listed"'
    check "installs $f" '[ -s "$root$f" ]'
done
check "the program is executable" '[ -x "$root/usr/bin/vantoro" ]'

entry=$root/usr/share/applications/vantoro.desktop
field() { sed -n "s/^$1=//p" "$entry"; }
check "entry: name" '[ "$(field Name)" = Vantoro ]'
check "entry: comment" '[ "$(field Comment)" = "Vantoro Wrapper" ]'
check "entry: runs the installed program" '[ -x "$root/usr/bin/$(field Exec)" ]'
check "entry: its icon is installed" '[ -s "$root/usr/share/icons/hicolor/32x32/apps/$(field Icon).png" ]'
check "entry: valid" 'desktop-file-validate "$entry"'

check "dpkg -r removes it" 'dpkg_root -r vantoro >/dev/null 2>&1 && [ ! -e "$root/usr/bin/vantoro" ] && [ ! -e "$entry" ]'
exit $((failures > 0))

#!/usr/bin/env bash
# Makes the Debian package from a finished build tree and checks it the way a
# user meets it: the files it installs, the libraries it depends on, and that
# both programs start from a scratch root.
#   check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_deb: $*" >&2
    exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
    ./usr/bin/rezuz-config
    ./usr/bin/rezuz-ctl
    ./usr/bin/rezuz-sim
    ./usr/share/applications/org.rezuz.config.desktop
    ./usr/share/metainfo/org.rezuz.config.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/rezuz-config.svg
)
for size in 16 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/rezuz-config.png")
done
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$contents" || fail "missing $file"
done
# Only the three programs and the window's desktop files: no libraries, headers or tests.
unexpected=$(grep -vE '^\./usr/(bin/rezuz-(config|ctl|sim)|share/(applications|metainfo|icons)(/.*)?)?/?$|^\./$|^\./usr/(bin|share)/$' <<<"$contents" || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
if grep -qE 'gtest|gmock|benchmark|-dev\b' <<<"$depends"; then
    fail "Depends names a build-only package: $depends"
fi

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/rezuz-sim" --help >/dev/null || fail "rezuz-sim --help failed"
"$work/root/usr/bin/rezuz-ctl" --help >/dev/null || fail "rezuz-ctl --help failed"
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/rezuz-config" --help >/dev/null ||
    fail "rezuz-config --help failed"

desktop-file-validate "$work/root/usr/share/applications/org.rezuz.config.desktop" ||
    fail "the desktop entry does not validate"
appstreamcli validate --no-net --pedantic \
    "$work/root/usr/share/metainfo/org.rezuz.config.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
echo "check_deb: $(basename "$deb") holds ${#expected[@]} expected files; Depends: $depends"

#!/usr/bin/env bash
# Makes the Debian package from a finished build tree and checks it the way a
# user meets it: the files it installs, the libraries it depends on, that the
# programs start from a scratch root and agree on the package's version, and
# what Debian's own checker, lintian, says of it (when installed).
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
    ./usr/share/doc/rezuz-config/copyright
    ./usr/share/doc/rezuz-config/changelog.gz
    ./usr/share/bash-completion/completions/rezuz-ctl
)
programs=(rezuz-config rezuz-ctl rezuz-sim)
for program in "${programs[@]}"; do
    expected+=("./usr/share/man/man1/$program.1.gz")
done
for size in 16 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/rezuz-config.png")
done
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$contents" || fail "missing $file"
done
# Only the three programs, their documentation and the window's desktop
# files: no libraries, headers or tests.
unexpected=$(grep -vE '^\./usr/(bin/rezuz-(config|ctl|sim)|share/(applications|metainfo|icons|man|doc|bash-completion)(/.*)?)?/?$|^\./$|^\./usr/(bin|share)/$' <<<"$contents" || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
if grep -qE 'gtest|gmock|benchmark|-dev\b' <<<"$depends"; then
    fail "Depends names a build-only package: $depends"
fi

# Each program answers --help and --version with no display at all, and
# prints the package's version, as its manual page and the metainfo do.
dpkg-deb -x "$deb" "$work/root"
version=$(dpkg-deb -f "$deb" Version)
for program in "${programs[@]}"; do
    no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/$program")
    "${no_display[@]}" --help >/dev/null || fail "$program --help failed"
    said=$("${no_display[@]}" --version) || fail "$program --version failed"
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package $version"
    page=$work/root/usr/share/man/man1/$program.1.gz
    zgrep -q "^\.TH .*\"$program $version\"" "$page" ||
        fail "the manual page of $program is not of version $version"
    # help2man in a C locale turns each letter beyond ASCII into '?'.
    if zgrep -q '??' "$page"; then
        fail "the manual page of $program lost letters: $(zgrep '??' "$page")"
    fi
done
grep -qF "<release version=\"$version\"" \
    "$work/root/usr/share/metainfo/org.rezuz.config.metainfo.xml" ||
    fail "the metainfo lists no release $version"

desktop-file-validate "$work/root/usr/share/applications/org.rezuz.config.desktop" ||
    fail "the desktop entry does not validate"
appstreamcli validate --no-net --pedantic \
    "$work/root/usr/share/metainfo/org.rezuz.config.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
# Informational tags (I:) may stay; errors and warnings may not.
if command -v lintian >/dev/null; then
    lintian "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -E '^[EW]: ' "$work/lintian.log" >&2; then
        fail "lintian reports errors or warnings"
    fi
fi
echo "check_deb: $(basename "$deb") holds ${#expected[@]} expected files; Depends: $depends"

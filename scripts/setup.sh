#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Vorn, and
# builds libjpeg-turbo (jpeg8 interface, static) for both Windows targets
# into a cached prefix. Idempotent and quiet: a second run does nothing.
# Usage: setup.sh [--tests]   (--tests: also what only the tests need)
set -euo pipefail

# fonts-wqy-microhei gives Wine a CJK face for the introduction's Japanese line.
packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
          wine wine64 xvfb xauth xdotool x11-utils procps cmake ninja-build googletest
          dpkg-dev fonts-liberation fonts-wqy-microhei pulseaudio pulseaudio-utils python3
          sox imagemagick g++ clang libclang-rt-14-dev espeak-ng sndfile-programs
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good ffmpeg)

# Only the tests convert documents with an outside word processor:
# "setup.sh --tests" adds it.
if [ "${1:-}" = "--tests" ]; then
    packages+=(libreoffice-writer-nogui)
fi

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    # wine32 is never wanted: with it the wine command picks the 32-bit
    # loader, which these machines cannot run.
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# libjpeg-turbo from Debian's source package, built once per target.
deps=${VORN_DEPS:-$HOME/.cache/vorn-deps}
need_jpeg=0
for arch in x64 i686; do
    [ -f "$deps/jpeg-$arch/lib/libjpeg.a" ] || need_jpeg=1
done
if [ $need_jpeg -eq 1 ]; then
    echo "setup: building libjpeg-turbo into $deps"
    work="$deps/work"
    rm -rf "$work"; mkdir -p "$work/lists/partial" "$work/src"
    # A private deb-src list, so the machine's own apt setup is untouched.
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    echo "deb-src http://deb.debian.org/debian $codename main" > "$work/sources.list"
    aptopts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1
             -o APT::Sandbox::User=root)
    apt-get "${aptopts[@]}" update -qq >/dev/null
    (cd "$work/src" && apt-get "${aptopts[@]}" source --download-only -qq libjpeg-turbo >/dev/null)
    (cd "$work/src" && dpkg-source -x --no-check ./*.dsc jpeg >/dev/null)
    for arch in x64 i686; do
        [ -f "$deps/jpeg-$arch/lib/libjpeg.a" ] && continue
        cmake -S "$work/src/jpeg" -B "$work/build-$arch" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-$arch.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/jpeg-$arch" \
            -DCMAKE_INSTALL_LIBDIR="$deps/jpeg-$arch/lib" -DWITH_JPEG8=1 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 \
            -DWITH_SIMD=0 -Wno-dev >/dev/null
        cmake --build "$work/build-$arch" >/dev/null
        cmake --install "$work/build-$arch" >/dev/null
    done
    rm -rf "$work"
fi

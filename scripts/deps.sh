#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: apt is only asked when something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config git
    clang-14 libclang-rt-14-dev llvm-14
    # the portable core
    nlohmann-json3-dev zlib1g-dev
    # tests and benchmarks
    libgtest-dev googletest libbenchmark-dev libspng-dev libpng-dev libvips-dev
    # the Windows cross build and Wine
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
    # text recognition (Tesseract with Japanese and English models) and the
    # fonts and renderer of its evaluation and end-to-end test images
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-jpn tesseract-ocr-eng libgdk-pixbuf-2.0-dev
    libtiff-dev
    fonts-noto-cjk fonts-ipafont libpango1.0-dev libcairo2-dev
    # window listing and capture (XCB with Composite, RandR and MIT-SHM) and
    # the Unicode data the lowercase tables are generated from
    libx11-dev libxcb1-dev libxcb-composite0-dev libxcb-randr0-dev libxcb-shm0-dev unicode-data python3
    # headless display, window manager and X11 tools for Wine and the desktop tests
    xvfb xauth openbox xdotool x11-utils wmctrl nodejs imagemagick libglib2.0-bin time
    # the desktop shell
    libgtk-3-dev libwebkit2gtk-4.1-dev python3 openssl
    # the installer download: HTTP client, signature check, public roots
    libcurl4-openssl-dev libssl-dev ca-certificates
    # the Windows installer package and its Authenticode signature
    nsis osslsigncode
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

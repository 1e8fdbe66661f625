#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need. Idempotent.
set -euo pipefail

packages=(
    build-essential clang cmake ninja-build pkg-config ccache git
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libopenblas-dev
    libebur128-dev
    python3 python3-numpy curl
    espeak-ng sox
    libpocketsphinx-dev pocketsphinx-en-us
    zam-plugins lsp-plugins-lv2 x42-plugins dragonfly-reverb-lv2
    xvfb xauth libgl1-mesa-dri
    chromium
    fonts-inter-variable
)

# The page's browser tests run on Node with playwright-core. A Node of another origin that is
# already installed (with its own npm) is kept: Debian's npm would replace it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The pitch tracker's training tool (tools/train_f0_tracker.py) also needs PyTorch. Only a
# machine that retrains asks for it (ZURI_WITH_TRAINING=1); CI uses the committed weights.
if [ "${ZURI_WITH_TRAINING:-0}" = "1" ]; then
    packages+=(python3-torch)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core drives Debian's Chromium (/usr/bin/chromium), so it downloads no browser of its
# own; the lock file pins every package and its checksum.
cd "$(dirname "$0")/.."
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error

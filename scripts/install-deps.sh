#!/usr/bin/env bash
# Installs what the build and the tests need; does nothing when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(build-essential cmake pkg-config
      juce-modules-source juce-tools faust-common
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
      libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev libcurl4-gnutls-dev
      libgtk-3-dev libwebkit2gtk-4.0-dev libpng-dev libjpeg-dev zlib1g-dev
      libebur128-dev fonts-dejavu-core
      python3-cairo python3-pil
      xvfb xauth libmicrohttpd-dev
      libwebkit2gtk-4.0-37 libgtk-3-0 libxi-dev xdotool imagemagick
      chromium
      clang libclang-rt-14-dev)
# Node.js may come from elsewhere with npm built in; Debian's npm would conflict with it.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)

bash scripts/apt-install-missing.sh "${pkgs[@]}"

#!/usr/bin/env bash
# Installs every Debian package Inkveil needs to build, run and test.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libbrotli-dev nlohmann-json3-dev libpng-dev libx11-dev libxext-dev
  binutils-mingw-w64-x86-64
  # tests
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  xvfb xdotool openbox xcompmgr xfce4-panel dunst x11-utils imagemagick
  i3-wm picom metacity
  dbus dbus-x11 libglib2.0-bin chromium webkit2gtk-driver openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front-end build and its tests need Node.js 20.19 or later (Debian 12's
# own nodejs is 18).
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "install-deps: Node.js $(node --version) is too old; install Node.js 20.19 or later with npm" >&2
  exit 1
fi

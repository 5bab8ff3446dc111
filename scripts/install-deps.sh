#!/usr/bin/env bash
# Installs what building and testing Tessaron needs on Debian 12, once.
# Safe to run again: it installs only the packages that are missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git dpkg-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev brotli nlohmann-json3-dev
  libssl-dev zlib1g-dev libcurl4-openssl-dev libsecret-1-dev ca-certificates
  # tests
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  xvfb x11-utils xdotool webkit2gtk-driver openbox imagemagick
  openssh-server openssh-client iproute2 nftables procps sudo rclone cron
  dbus dbus-x11 gnome-keyring libsecret-tools
)

# Node.js may come from elsewhere than Debian (its own npm bundled): only ask
# Debian for it when no npm is on PATH at all.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[deps] installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

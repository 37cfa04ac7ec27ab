#!/usr/bin/env bash
# Installs every Debian package the client, its tests and its benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # tests, benchmarks, headless display
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # application core and script engine
  libluajit-5.1-dev libphysfs-dev libarchive-dev zlib1g-dev liblzma-dev libssl-dev
  libfmt-dev libspdlog-dev libabsl-dev libutfcpp-dev uuid-dev libinih-dev
  nlohmann-json3-dev libboost-regex-dev
  # networking
  libasio-dev libcpp-httplib-dev libwebsocketpp-dev
  # game data
  libprotobuf-dev protobuf-compiler
  # platform and graphics
  libx11-dev libxcursor-dev libxtst-dev libegl-dev libgles-dev libgl-dev libglew-dev
  libegl-mesa0 libgl1-mesa-dri libfreetype-dev fonts-dejavu-core libpng-dev libstb-dev
  libqrcodegencpp-dev
  # sound
  libopenal-dev libvorbis-dev libogg-dev
  # run time: the opener of web addresses and folders (xdg-open)
  xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

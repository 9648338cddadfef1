#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the fuzz build need.
# As root it runs apt-get itself; otherwise it prints the one line to run and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libexpat1-dev libpcre2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  libmicrohttpd-dev libgnutls28-dev libcpp-httplib-dev libsqlite3-dev libsodium-dev libssl-dev
  libcurl4-openssl-dev libsecret-1-dev libebook1.2-dev evolution-data-server
  qt6-base-dev qt6ct
  libxcb1-dev
  gnome-keyring dbus dbus-x11 xvfb xdotool openbox x11-utils x11-apps python3-dbus python3-gi
  at-spi2-core gir1.2-atspi-2.0
  xdg-utils desktop-file-utils shared-mime-info
  qt6-multimedia-dev
  poppler-utils
)

exec bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"

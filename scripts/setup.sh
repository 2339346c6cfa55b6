#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the simulator, the benchmarks and the
# Debian package with its checks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-svg-dev qt6-tools-dev qt6-translations-l10n libqcustomplot-dev libgl-dev
    qcoro-qt6-dev
    xvfb xauth x11-utils socat imagemagick openbox xdotool
    libgsf-1-dev libfreexl-dev libsqlite3-dev poppler-utils libreoffice-calc-nogui
    libmosquitto-dev mosquitto mosquitto-clients
    libsystemd-dev systemd
    clang clang-format libclang-rt-14-dev
    python3-serial python3-serial-asyncio python3-pymodbus python3-xlrd
    dpkg-dev lintian desktop-file-utils appstream mmdebstrap debian-archive-keyring
    qt6-httpserver-dev chromium prometheus
    ser2net
    libmodbus-dev mbpoll
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

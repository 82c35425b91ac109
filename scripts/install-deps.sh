#!/usr/bin/env bash
# Installs what dorvex needs to build, run and test on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
    libmcrypt-dev
    libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev prometheus-cpp-dev prometheus prometheus-alertmanager
    libbenchmark-dev
    python3-aiosmtpd openssl
    xvfb xauth
    clang-format clang-tidy
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

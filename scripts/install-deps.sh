#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  # compiler and build
  build-essential cmake ninja-build pkg-config binutils
  # Qt 5.15 and the other libraries
  qtbase5-dev qtbase5-private-dev libqt5charts5-dev libqt5serialport5-dev qttools5-dev qttools5-dev-tools
  libcjson-dev libxlsxwriter-dev libcurl4-openssl-dev
  # tests and fuzzing
  libgtest-dev clang libclang-rt-14-dev
  # Chinese texts render with a CJK font; Qt's own dialogs speak Chinese
  fonts-wqy-microhei qttranslations5-l10n
  # test peers and tools
  python3 python3-pyftpdlib python3-openpyxl socat xvfb xauth iproute2 util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

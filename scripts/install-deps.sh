#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# running Tessaly needs. Quick when everything is present; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  libsqlite3-dev lua5.4 liblua5.4-dev
  qt6-base-dev libgl-dev xvfb xauth fonts-dejavu-core
  libhpdf-dev libcups2-dev poppler-utils
  libqrencode-dev zbar-tools
  dpkg-dev lintian desktop-file-utils
  cups-daemon cups-client qt6-translations-l10n xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the project needs, and nothing when all are present.
# Usage: tools/deps.sh test|run
set -euo pipefail
common=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
        libcurl4-openssl-dev libcurl4 ca-certificates fonts-noto-cjk)
test_only=(clang libclang-rt-14-dev libbenchmark-dev xvfb xauth openbox xdotool x11-utils imagemagick
           python3 zlib1g-dev)
pkgs=("${common[@]}")
[ "${1:-test}" = test ] && pkgs+=("${test_only[@]}")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi

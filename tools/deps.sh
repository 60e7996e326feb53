#!/usr/bin/env bash
# Installs the Debian packages the project needs, and nothing when all are present.
# Usage: tools/deps.sh test|run|package
set -euo pipefail
# qt6-wayland: the program runs natively on a Wayland desktop without XWayland.
# libxml2-dev, libpcre2-dev: the per-page settings (HTML selection, ignore patterns).
# libxxhash-dev: the fingerprint that tells a page read again byte for byte.
common=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
        fonts-noto-cjk gzip qt6-wayland qt6-translations-l10n libcurl4-openssl-dev libcurl4 ca-certificates
        libxml2-dev libpcre2-dev libxxhash-dev)
# What CPack's Debian packager calls: dpkg-shlibdeps and file.
packaging=(dpkg-dev file)
# dbus-daemon: the notification tests' private session bus; weston: the
# headless Wayland compositor of the wayland test; zlib: compressed test pages;
# clang-format: the format check; debian-reference-ja: the real Japanese page
# of the churn benchmark (bench_page_filters).
test_only=(clang clang-format libclang-rt-14-dev libbenchmark-dev xvfb xauth openbox xdotool x11-utils imagemagick
           xclip python3 lintian desktop-file-utils appstream dbus-daemon weston zlib1g-dev debian-reference-ja)
pkgs=("${common[@]}")
case "${1:-test}" in
  test) pkgs+=("${packaging[@]}" "${test_only[@]}") ;;
  package) pkgs+=("${packaging[@]}") ;;
  run) ;;
  *) echo "usage: $0 test|run|package" >&2; exit 2 ;;
esac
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

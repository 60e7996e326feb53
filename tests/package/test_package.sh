#!/usr/bin/env bash
# Builds the Debian package with tools/package.sh into its own folder, checks
# its control fields and contents, runs the desktop entry, AppStream and
# lintian checks, then starts the unpacked program offscreen in a private home
# and looks for the address list of its first start in the per-user folder.
# Usage: test_package.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
src=$1
work=$2
version=$3
arch=$(dpkg --print-architecture)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== building the package in $work"
bash "$src/tools/package.sh" "$work"
deb="$work/hx_pagebot_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; ls -l "$work" >&2; exit 1; }

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [[ $value =~ $2 ]] || fail "control field $1 is '$value', expected /$2/"
}
expect_field Package '^hx-pagebot$'
expect_field Version "^${version//./\\.}$"
expect_field Architecture "^${arch}$"
expect_field Section '^web$'
expect_field Maintainer '^hx_pagebot developers <hx_pagebot@example\.org>$'
expect_field Homepage '^https://'
# Found by dpkg-shlibdeps from the executable's libraries.
for lib in libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libcurl4 libxcb1 libxml2 libxxhash0 \
           libpcre2-8-0; do
  expect_field Depends "(^|, )${lib}( \\(|,|$)"
done
description=$(field Description)
summary=$(head -n1 <<<"$description")
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "summary '$summary'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
grep -q 'title bar' <<<"$description" || fail "long description does not say what the program does"

echo "== file list"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
expect_file() {  # mode path
  grep -qE "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./$2\$" <<<"$listing" || fail "no $1 ./$2 owned by root"
}
expect_file '-rwxr-xr-x' usr/bin/hx_pagebot
expect_file '-rw-r--r--' usr/share/applications/hx_pagebot.desktop
expect_file '-rw-r--r--' usr/share/metainfo/org.example.hx_pagebot.metainfo.xml
expect_file '-rw-r--r--' usr/share/man/man1/hx_pagebot.1.gz
expect_file '-rw-r--r--' usr/share/doc/hx-pagebot/copyright
expect_file '-rw-r--r--' usr/share/doc/hx-pagebot/changelog.gz
for size in 16 32 48 64 128 256; do
  expect_file '-rw-r--r--' "usr/share/icons/hicolor/${size}x${size}/apps/hx_pagebot.png"
done
expect_file '-rw-r--r--' usr/share/icons/hicolor/scalable/apps/hx_pagebot.svg
stray=$(awk '$6 !~ /^\.\/usr\// || $2 != "root/root"' <<<"$listing")
[ -z "$stray" ] || fail "entries outside /usr or not owned by root: $stray"
odd_modes=$(awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/' <<<"$listing")
[ -z "$odd_modes" ] || fail "unusual modes: $odd_modes"

tmp=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
root="$tmp/root"
dpkg-deb -x "$deb" "$root"

echo "== version of the metadata"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.hx_pagebot.metainfo.xml" ||
  fail "the AppStream metadata names no release $version"
zgrep -q "^\.TH .*\"hx_pagebot $version\"" "$root/usr/share/man/man1/hx_pagebot.1.gz" ||
  fail "the manual page is not the one of version $version"

echo "== what the manual page and the metadata tell a user"
man_page="$root/usr/share/man/man1/hx_pagebot.1.gz"
metainfo="$root/usr/share/metainfo/org.example.hx_pagebot.metainfo.xml"
# Every menu entry and setting, the notifications, Wayland and the signals.
for word in ログを開く アドレスをブラウザで開く 終了 詳細設定 デスクトップ通知 全ページを巡回 監視一覧 \
            ヘルプ バージョン情報表示 DefultURL Alert EMAIL TIME Notify WatchAll org.freedesktop.Notifications Wayland XWayland SIGTERM; do
  zgrep -q -- "$word" "$man_page" || fail "the manual page does not mention $word"
done
for word in notification Wayland; do
  grep -q -- "$word" "$metainfo" || fail "the AppStream description does not mention $word"
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "man warns: $warnings"

echo "== validators"
desktop-file-validate "$root/usr/share/applications/hx_pagebot.desktop" || fail "desktop-file-validate"
# --no-net: the home page and the screenshot live on the project's web site,
# which a test machine cannot be expected to reach.
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.hx_pagebot.metainfo.xml" ||
  fail "appstreamcli validate"
# The whole tree: the launchable names a desktop entry that is in the package.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
lintian --fail-on error,warning "$deb" || fail "lintian"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/hx_pagebot.desktop" || true)
[ -n "$exec_cmd" ] && [ -x "$root/usr/bin/$exec_cmd" ] || fail "the menu entry runs '$exec_cmd', which the package does not hold"

# Starts the unpacked program with a private home and waits for the address
# list of the first start in WANT_DIR. The welcome box of the first start is
# modal and offscreen nobody closes it, so the program is ended once the list
# is there.
first_start() {  # name want_dir env...
  local name=$1 want=$2
  shift 2
  echo "== first start: $name"
  local home="$tmp/$name/home" runtime="$tmp/$name/run"
  mkdir -p "$home" "$runtime"
  chmod 700 "$runtime"
  env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
      LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@" hx_pagebot >"$tmp/$name.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    [ -s "$want/address.log" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$want/address.log" ]; then
    grep -q '^https\?://' "$want/address.log" || fail "$name: address list without an address"
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended on its first start"
    [ -e "$runtime/hx_pagebot.lock" ] || fail "$name: no single-instance lock in XDG_RUNTIME_DIR"
    # A second copy for the same user ends at once.
    env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
        LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@" timeout 20 hx_pagebot || fail "$name: second copy did not end by itself"
  else
    fail "$name: no address list in $want"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  cat "$tmp/$name.log"
  local beside
  beside=$(ls -A "$root/usr/bin")
  [ "$beside" = hx_pagebot ] || fail "$name: files written beside the executable: $beside"
}
first_start xdg "$tmp/xdg/data/hx_pagebot" XDG_DATA_HOME="$tmp/xdg/data"
[ ! -e "$tmp/xdg/home/.local/share/hx_pagebot" ] || fail "xdg: files kept in ~/.local/share despite XDG_DATA_HOME"
first_start default "$tmp/default/home/.local/share/hx_pagebot"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"

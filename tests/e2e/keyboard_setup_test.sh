#!/usr/bin/env bash
# The setup window without a mouse: a screen reader's view of the welcome
# page (read through AccessibleObjectFromWindow by another process), then an
# install driven by keys alone: Tab to the consent box, Space, Enter, and
# Escape on the complete page. The accessibility DLL the window loads for
# the reader is a system DLL that is not a known DLL: a marker planted
# under its name beside the installer must stay unloaded.
# usage: keyboard_setup_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe ACCESSIBLE-READER.exe MARKER.dll
set -euo pipefail
pack=$1 setup=$2 client=$3 reader=$4 marker=$5
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}oleacc=n,b"

downloads="$work/Downloads"
mkdir -p "$downloads"
make_payload "$work/payload" "$client"
installer="$downloads/Setup.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"
cp "$marker" "$downloads/oleacc.dll"
wine rundll32 "$(winepath -w "$downloads/oleacc.dll"),Touch" >/dev/null 2>&1 || true
wait_for 25 test -e "$downloads/oleacc.dll.loaded" || fail "the marker DLL leaves no trace when loaded; the test could not fail"
rm -f "$downloads"/*.loaded
log=$(installer_log)
target='C:\velmor-keyboard'
unix_target=$(winepath -u "$target")
title='维尔莫安装程序'

# read_tree NAME: the window's accessible tree, as the reader prints it, into $work/NAME.txt.
read_tree() {
  timeout 60 wine "$reader" "$title" >"$work/$1.txt" 2>"$work/$1.err" ||
    { cat "$work/$1.err" >&2; fail "the accessible tree could not be read ($1)"; }
}
# expect_tree NAME EXPECTED: the tree read as NAME is exactly EXPECTED.
expect_tree() {
  diff <(printf '%s\n' "$2") <(tr -d '\r' <"$work/$1.txt") >&2 || fail "the $1 tree differs from the expected one"
}

rm -f "$log"
wine "$installer" --install-dir "$target" >"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
read_tree welcome
expect_tree welcome "client client $title
1 push-button focusable 关闭
2 push-button focusable 立即安装
3 check-box focusable 请您阅读并同意
4 link focusable,linked 用户隐私协议
5 push-button focusable 自定义安装"
echo "welcome page: names and roles as a screen reader reads them"

press "$window" Tab
xdotool key Tab Tab space
sleep 1
read_tree consent
grep -qx '3 check-box focusable,focused,checked 请您阅读并同意' <(tr -d '\r' <"$work/consent.txt") ||
  { cat "$work/consent.txt" >&2; fail "Tab and Space did not focus and tick the consent box"; }
xdotool key Return
wait_for_log "install completed"
cmp -s "$unix_target/velmor.exe" "$client" || fail "velmor.exe not installed by the keyboard"
read_tree complete
grep -q ' push-button focusable 立即体验$' <(tr -d '\r' <"$work/complete.txt") || fail "the complete page's button is not read"
press "$window" Escape
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || { cat "$work/setup.out" >&2; fail "the keyboard install exited with $exit_code"; }
loaded=$(cd "$downloads" && ls -- *.loaded 2>/dev/null || true)
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
echo "installed by Tab, Space and Enter; Escape closed the complete page; no planted DLL loaded"

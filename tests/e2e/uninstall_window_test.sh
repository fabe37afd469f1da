#!/usr/bin/env bash
# The uninstall window under Wine, by keys and then clicked where the
# scene's regions are: Escape and "我再用用" end with exit code 1 and remove
# nothing, as its screen reader's view says; "狠心卸载" removes the
# installation (its Uninstall key, shortcuts and files; the user's file
# stays), the complete page's box ticked and "完成" remove the marked game
# directory too, and the run ends with exit code 0.
# usage: uninstall_window_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS ACCESSIBLE-READER.exe
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4 reader=$5
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client"
pack_installer "$pack" "$setup" "$work/payload" "$work/Setup.exe"
log=$(installer_log)
target='C:\velmor-window'
unix_target=$(winepath -u "$target")
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor'
title='维尔莫卸载程序'
keep_desktop_shell "$client"
wine "$work/Setup.exe" --silent --no-launch --install-dir "$target" 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "the install failed"; }
printf 'mine' >"$unix_target/notes.txt"
games=$(winepath -u 'C:\velmor\KelanoDownload')
mkdir -p "$games"
printf '%s' '{"productId":"velmor","installLocation":"C:\\velmor-window"}' >"$games/.velmor-storage-owner.json"
printf 'game' >"$games/game.pak"

# By keys: the confirm page as a screen reader reads it, Escape declines,
# and Tab to "我再用用" with Enter declines too.
for keys in Escape keep; do
  wine "$target\\Uninstall.exe" &
  pid=$!
  window=$(find_window "$title") || fail "no uninstall window"
  timeout 60 wine "$reader" "$title" >"$work/tree.txt" 2>"$work/tree.err" ||
    { cat "$work/tree.err" >&2; fail "the accessible tree could not be read"; }
  tr -d '\r' <"$work/tree.txt" >"$work/confirm.txt"
  grep -qx "[0-9] push-button focusable 狠心卸载" "$work/confirm.txt" &&
    grep -qx "[0-9] push-button focusable 我再用用" "$work/confirm.txt" ||
    { cat "$work/confirm.txt" >&2; fail "the confirm page's buttons are not read as such"; }
  if [ "$keys" = Escape ]; then
    press "$window" Escape
  else
    tabs=$(grep -x "[0-9] push-button focusable 我再用用" "$work/confirm.txt" | cut -d' ' -f1)
    press "$window" Tab
    for _ in $(seq 2 "$tabs"); do xdotool key Tab; done
    xdotool key Return
  fi
  wait_setup "$pid"
  [ "$exit_code" -eq 1 ] || fail "declining by $keys exited with $exit_code, not 1"
done
[ -f "$unix_target/velmor.exe" ] && wine reg query "$key" >/dev/null 2>&1 || fail "declining by keys removed something"
echo "keys: the reader's view of the confirm page; Escape and Tab, Enter on 我再用用 decline with exit code 1"

# "我再用用": nothing removed, exit code 1.
wine "$target\\Uninstall.exe" &
pid=$!
window=$(find_window "$title") || fail "no uninstall window"
click_region "$window" uninstall confirm keep-button
wait_setup "$pid"
[ "$exit_code" -eq 1 ] || fail "declining exited with $exit_code, not 1"
[ -f "$unix_target/velmor.exe" ] && wine reg query "$key" >/dev/null 2>&1 || fail "declining removed something"
echo "keep button: exit code 1, nothing removed"

# "狠心卸载", then the box and "完成".
rm -f "$log"
wine "$target\\Uninstall.exe" &
pid=$!
window=$(find_window "$title") || fail "no uninstall window"
click_region "$window" uninstall confirm primary-button
wait_for 100 grep -q 'uninstall completed' "$log" || { cat "$log" >&2; fail "the uninstall did not complete"; }
sleep 1
[ -f "$games/game.pak" ] || fail "the game files went before the box was ticked"
click_region "$window" uninstall complete delete-game-files
sleep 0.5
click_region "$window" uninstall complete primary-button
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || { cat "$log" >&2; fail "the window's uninstall exited with $exit_code"; }
[ "$(ls -A "$unix_target")" = notes.txt ] || fail "left in the installation directory: $(ls -A "$unix_target")"
! wine reg query "$key" >/dev/null 2>&1 || fail "the Uninstall key is still there"
[ ! -e "$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/维尔莫" ] || fail "the Start-menu folder is left"
[ ! -e "$games" ] || fail "the ticked box left the game directory"
grep -qF 'game directory removed: C:\Velmor\KelanoDownload' "$log" || { cat "$log" >&2; fail "log lacks the game directory"; }
echo "uninstall window: removed by clicks, the game files with the box, exit code 0"

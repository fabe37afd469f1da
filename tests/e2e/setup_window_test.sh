#!/usr/bin/env bash
# The real Setup.exe's setup window under Wine: every page on screen is the
# renderer's own frame of that page; a payload larger than a small drive (a
# size-limited tmpfs mapped as E:) is refused with its warning and nothing is
# written; the folder picker's cancel changes nothing, and a folder typed
# into it gives the joined directory that the page shows and the install uses.
# usage: setup_window_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS PAGE-MATCH.exe
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4 page_match=$5
# Mounts of its own for the small drive, and so a prefix and a wineserver
# started inside them.
if [ "${VELMOR_E2E_OWN_MOUNTS:-}" != 1 ]; then
  export VELMOR_E2E_OWN_MOUNTS=1
  unset VELMOR_WINE_READY VELMOR_WINE_PREFIX
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private bash "$0" "$@"
  fi
  exec unshare --user --map-root-user --mount --propagation private bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"

title='维尔莫安装程序'
mib=1048576
make_payload "$work/payload" "$client"
head -c $((12 * mib)) /dev/zero >"$work/payload/resources.bin"
installer="$work/Setup-full.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"
log=$(installer_log)
total=$(find "$work/payload" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
# With the stub the packer adds as the payload's uninstaller.
total=$((total + $(stat -c %s "$setup")))
required="所需空间：$(((total + mib - 1) / mib))MB"

small="$work/small"
mkdir -p "$small"
mount -t tmpfs -o size=8m velmor-small "$small"
at_exit "umount '$small'"
ln -s "$small" "$WINEPREFIX/dosdevices/e:"
games=$(winepath -u 'C:\Games')
mkdir -p "$games"

# The pictures of a page are compared against every frame of its animation.
# match_page WINDOW STATE-LINES...: the screen now against the page the lines
# describe (see the page-match fixture), at the window's position.
match_page() {
  local window=$1 origin
  shift
  printf '%s\n' "$@" >"$work/state.txt"
  origin=$(window_origin "$window") || fail "window $window is gone"
  xwd -root -silent | convert xwd:- "PNG32:$work/screen.png"
  # shellcheck disable=SC2086
  wine "$page_match" default "$(windows_path "$work/state.txt")" "$(windows_path "$work/screen.png")" $origin ||
    fail "the window does not show the page: $*"
}

# The rectangle of a region as a mask line for match_page.
mask_of() {
  local x y w h
  read -r _ x y w h < <("$page_regions" setup "$1" | grep "^$2 ") || fail "no region $2 on the $1 page"
  echo "mask=$x,$y,$w,$h"
}

# The folder picker, opened from the custom page's browse button.
open_picker() {
  click_region "$1" setup custom browse
  sleep 1  # Wine replaces the picker's first window while it sets it up
  find_window 'Select Folder' || fail "the browse button opened no folder picker"
}

closed() { ! xdotool getwindowgeometry "$1" >/dev/null 2>&1; }

# The client holds the install at the handoff wait while the installing page
# is compared; it is stopped after that.
at_exit 'wine taskkill /f /im velmor.exe >/dev/null 2>&1'
start_traced_client "$client" "$games/Velmor" "$work/trace.txt"

rm -f "$log"
wine "$installer" --install-dir 'E:\Velmor' --wait-pid "$client_pid" >>"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
common=(version=v6.0.2 auto-start=1 desktop-shortcut=1 drive=unknown)
match_page "$window" page=welcome "${common[@]}"
echo "welcome page as rendered"

click_region "$window" setup welcome custom-toggle
sleep 1
on_small=(page=custom "${common[@]}" "path=E:\\Velmor\\" "space=$required 可用空间：0GB")
match_page "$window" "${on_small[@]}"
echo "custom page as rendered, with the small drive's space"

# The picker's cancel changes nothing.
picker=$(open_picker "$window")
press "$picker" Escape
wait_for 50 closed "$picker" || fail "the folder picker stayed open after Escape"
match_page "$window" "${on_small[@]}"
echo "folder picker cancelled: the page unchanged"

# The payload does not fit: the status line, the warning box, nothing written.
click_region "$window" setup custom consent
click_region "$window" setup custom primary-button
warning=$(find_window "$title" "$window") || fail "no disk space warning"
grep -q "^.*installation refused: [0-9]* bytes free, [0-9]* bytes required" "$log" ||
  fail "the refusal was not logged"
click_only_button "$warning"
wait_for 50 closed "$warning" || fail "the disk space warning stayed open"
[ -z "$(ls -A "$small")" ] || fail "the refused install wrote to the small drive: $(ls -A "$small")"
echo "disk space refused: logged, warned, nothing written"

# A folder typed into the picker: the directory name is joined to it.
picker=$(open_picker "$window")
xdotool windowfocus "$picker" 2>/dev/null || true
sleep 0.3
xdotool type --delay 30 'C:\Games'
xdotool key Return
wait_for 50 closed "$picker" || fail "the folder picker stayed open after a folder was typed"
sleep 0.5
free_gb=$(($(df -B1 --output=avail "$games" | tail -n 1) / 1073741824))
match_page "$window" page=custom "${common[@]}" consent=1 "path=C:\\Games\\Velmor\\" \
  "space=$required 可用空间：${free_gb}GB"
echo "typed folder: the joined directory shown"

click_region "$window" setup custom primary-button
wait_for 150 grep -q "waiting: " "$log" 2>/dev/null || fail "the install did not wait for the client"
# The wait's status counts the seconds; the progress stands where the
# handoff wait begins.
match_page "$window" page=installing "${common[@]}" consent=1 progress=10 "$(mask_of installing status-text)"
echo "installing page as rendered"

wine taskkill /f /pid "$client_pid" >/dev/null 2>&1 || true
wait_for 150 grep -q "install completed" "$log" 2>/dev/null || fail "the install did not complete"
sleep 1
match_page "$window" page=complete "${common[@]}" consent=1 progress=100
cmp -s "$games/Velmor/resources.bin" "$work/payload/resources.bin" || fail "the install did not use the typed folder"
echo "complete page as rendered; installed into the typed folder"

click_region "$window" setup complete close
wait_for 150 closed "$window" || fail "the complete page's close button did not end the setup"
wait "$pid" || fail "the setup exited with $?"
echo "setup window: pages, disk space refusal and folder picker as expected"

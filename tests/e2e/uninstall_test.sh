#!/usr/bin/env bash
# The real uninstaller under Wine: a silent install of a payload without an
# uninstaller, which the packer gives the payload-less Setup.exe as
# Uninstall.exe; the client's own entries beside it
# (autostart, URL class, game directories with and without the storage
# marker, the uninstall data list) and a file and a folder of the user's.
# A file held open fails the uninstall with exit code 2, keeping the receipt
# and the Uninstall key; an uninstall killed part way (its copy, while it
# waits for a held file) and a second run that finishes: nothing of the
# installation is left (files, Uninstall key, shortcuts, autostart, URL
# class, the marked game directories), the user's file and folder and the
# unmarked directories are, and the uninstaller's copy is gone.
# usage: uninstall_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client"
mkdir -p "$work/payload/data"
printf '设置\n' >"$work/payload/data/设置.txt"
for i in $(seq 1 40); do printf 'asset %s\n' "$i" >"$work/payload/data/asset-$i.dat"; done
pack_installer "$pack" "$setup" "$work/payload" "$work/Setup.exe"

log=$(installer_log)
target='C:\velmor-un'
unix_target=$(winepath -u "$target")
uninstaller="$target\\Uninstall.exe"
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor'
keep_desktop_shell "$client"

wine "$work/Setup.exe" --silent --no-launch --desktop-shortcut --install-dir "$target" 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "the install failed"; }
desktop=$(winepath -u 'C:\users\Public\Desktop')
programs=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
[ -f "$desktop/维尔莫.lnk" ] && [ -f "$programs/维尔莫/卸载维尔莫.lnk" ] || fail "the install made no shortcuts"
cmp -s "$unix_target/Uninstall.exe" "$setup" || fail "the packer did not make the stub the uninstaller"
wine reg query "$key" /v QuietUninstallString 2>/dev/null | grep -qF "\"$uninstaller\" --silent" ||
  fail "the Uninstall key has no QuietUninstallString"

# What the client and the user add.
printf 'mine' >"$unix_target/notes.txt"
mkdir -p "$unix_target/mine" "$unix_target/logs"
printf 'mine' >"$unix_target/mine/save.dat"
printf 'client log' >"$unix_target/logs/client.log"
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v velmor /d "\"$target\\velmor.exe\" --autostart" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Classes\morvel\shell\open\command' /ve /d "\"$target\\velmor.exe\" \"%1\"" /f >/dev/null 2>&1
marker='{"productId":"velmor","installLocation":"C:\\velmor-un"}'
for dir in 'C:\velmor-games' 'C:\velmor\KelanoDownload'; do
  mkdir -p "$(winepath -u "$dir")"
  printf '%s' "$marker" >"$(winepath -u "$dir")/.velmor-storage-owner.json"
  printf 'game' >"$(winepath -u "$dir")/game.pak"
done
mkdir -p "$(winepath -u 'C:\velmor-unmarked')"
printf 'game' >"$(winepath -u 'C:\velmor-unmarked')/game.pak"
printf '%s' '{"directories":["C:\\velmor-games","C:\\velmor-unmarked","C:\\users","C:\\"]}' \
  >"$unix_target/uninstall-data-directories.json"

# hold FILE: a process outside the installation holds FILE open unshared.
hold() {
  cp "$client" "$work/holder.exe"
  VELMOR_CLIENT_TRACE=$(winepath -w "$work/holder.txt") wine "$work/holder.exe" --hold "$1" &
  holder=$!
  wait_for 50 test -s "$work/holder.txt" || fail "the holder did not start"
  sleep 1
}
unhold() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  rm -f "$work/holder.txt"
}

# A held file: exit code 2 after the retries, the receipt and the key kept.
hold "$target\\data\\设置.txt"
rm -f "$log"
wine "$uninstaller" --silent 2>"$work/stderr.txt" &
pid=$!
dialog=$(find_window '维尔莫卸载失败详情') || fail "no uninstall failure report appeared"
press "$dialog" Return
wait_for 15 bash -c "! xdotool getwindowgeometry $dialog >/dev/null 2>&1" || click_only_button "$dialog"
wait_setup "$pid"
code=$exit_code
unhold
[ "$code" -eq 2 ] || { cat "$work/stderr.txt" "$log" >&2; fail "the uninstall of a held file exited with $code, not 2"; }
grep -qF "installer: uninstall could not remove 1 item(s): $target\\data\\设置.txt: " "$work/stderr.txt" ||
  { cat "$work/stderr.txt" >&2; fail "standard error lacks the held file"; }
grep -q 'uninstall failed with exit code 2: uninstall could not remove' "$log" || { cat "$log" >&2; fail "log lacks the failure"; }
[ -f "$unix_target/.velmor-install-receipt.json" ] && [ -f "$unix_target/Uninstall.exe" ] ||
  fail "a failed uninstall removed the receipt or the uninstaller"
wine reg query "$key" >/dev/null 2>&1 || fail "a failed uninstall removed the Uninstall key"
[ -f "$unix_target/data/设置.txt" ] || fail "the held file is gone"
[ ! -e "$unix_target/velmor.exe" ] || fail "the failed uninstall did not go on with the other files"
echo "held file: exit code 2, its report shown, the receipt, the uninstaller and the key kept"

# Killed part way: the copy is killed while it waits for a held file.
hold "$target\\data\\设置.txt"
rm -f "$log"
wine "$uninstaller" --quiet --delete-game-files 2>"$work/stderr.txt" &
started=$!
wait_for 100 grep -q 'uninstall started: target=' "$log" || fail "the copy did not start"
sleep 2
copy=$(pgrep -f 'uninstaller-copy.exe' | head -n 1)
[ -n "$copy" ] || fail "no uninstaller copy runs"
kill -9 "$copy"
wait_setup "$started"
unhold
[ "$exit_code" -eq 2 ] || fail "the uninstaller whose copy was killed exited with $exit_code, not 2"
grep -q 'uninstall failed with exit code 2: the uninstaller copy ended with exit code' "$log" ||
  { cat "$log" >&2; fail "log lacks why the uninstaller failed"; }
[ -f "$unix_target/.velmor-install-receipt.json" ] || fail "the killed uninstall removed the receipt"
echo "killed uninstall: the uninstaller ended with its copy ($exit_code), the receipt kept"

# The second run finishes the job.
rm -f "$log"
wine "$uninstaller" --silent --delete-game-files 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "the second uninstall failed"; }
left=$(cd "$unix_target" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./mine ./mine/save.dat ./notes.txt " ] || { cat "$log" >&2; fail "left in the installation directory: $left"; }
! wine reg query "$key" >/dev/null 2>&1 || fail "the Uninstall key is still there"
! wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v velmor >/dev/null 2>&1 || fail "the autostart entry is still there"
! wine reg query 'HKLM\Software\Classes\morvel' >/dev/null 2>&1 || fail "the URL class is still there"
[ ! -e "$desktop/维尔莫.lnk" ] || fail "the desktop shortcut is still there"
[ ! -e "$programs/维尔莫" ] || fail "the Start-menu folder is still there"
for gone in 'C:\velmor-games' 'C:\velmor\KelanoDownload'; do
  [ ! -e "$(winepath -u "$gone")" ] || fail "the marked game directory $gone is still there"
done
[ -f "$(winepath -u 'C:\velmor-unmarked')/game.pak" ] || fail "the unmarked directory lost its file"
[ -d "$(winepath -u 'C:\users')" ] || fail "the profiles folder is gone"
for line in "game directory left alone: C:\\velmor-unmarked: it carries no storage marker" \
  "game directory left alone: C:\\users: it lies in or holds" "game directory left alone: C:\\: it is a drive root" \
  "uninstall kept what is not the installation's: $target\\notes.txt" "uninstall registration removed" \
  "uninstall completed"; do
  grep -qF "$line" "$log" || { cat "$log" >&2; fail "log lacks '$line'"; }
done
private=$(dirname "$log")
[ ! -e "$private/uninstaller-copy.exe" ] || fail "the uninstaller's copy is left"
echo "second uninstall: nothing of the installation left, the user's files and unmarked directories kept"

# The uninstaller's image, set aside while it waited, goes at the next start.
grep -qF "uninstaller image set aside as " "$log" || { cat "$log" >&2; fail "the uninstaller image was not set aside"; }
rm -f "$log"
wine "$work/Setup.exe" --silent --no-launch --install-dir 'C:\velmor-again' 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "the install after the uninstall failed"; }
grep -qF "left by an earlier uninstall and removed: " "$log" || { cat "$log" >&2; fail "the next start did not remove the image"; }
[ ! -e "$private/uninstaller-image.old" ] || fail "the set-aside uninstaller image is left"
echo "next start: the set-aside uninstaller image removed"

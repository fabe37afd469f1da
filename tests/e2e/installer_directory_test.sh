#!/usr/bin/env bash
# Where the real Setup.exe keeps its log under Wine when the user's
# temporary directory is not fit for it. A file planted as velmor-installer
# there is moved aside whole, and the run's log is written as usual after
# the line that says so. With TEMP (HKCU\Environment, which the user
# writes) on a drive Wine reports as a network drive, the log goes to the
# system's temporary directory, after the line that says why, and nothing is
# written on the share; the same for an optical drive.
# usage: installer_directory_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client"
installer="$work/Setup.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"

# install DIR: a silent install into DIR that must succeed.
install() {
  set +e
  wine "$installer" --silent --no-launch --no-desktop-shortcut --install-dir "$1" 2>"$work/stderr.txt"
  local code=$?
  set -e
  [ "$code" -eq 0 ] || { cat "$work/stderr.txt" >&2; fail "silent install into $1 exited with $code"; }
}

log=$(installer_log)
planted=$(dirname "$log")
rm -rf "$planted"
printf 'planted by the user' >"$planted"
install 'C:\velmor-planted'
[ -f "$log" ] || fail "no log written beside the planted file"
grep -q ' set aside: it is not a directory$' "$log" || { cat "$log" >&2; fail "log lacks why the file was set aside"; }
grep -q 'silent install completed' "$log" || { cat "$log" >&2; fail "the run's log was lost"; }
# One set-aside copy at a fixed name, which a later run replaces.
aside="$planted.untrusted"
[ -f "$aside" ] && [ "$(cat "$aside")" = 'planted by the user' ] || fail "the planted file was not kept aside whole"
echo "planted file: set aside whole, the run's log kept"

# The prefix is shared with the tests that run after this one: TEMP, TMP
# and the drives go back to what they were when it ends.
restore_prefix() {
  local variable
  for variable in TEMP TMP; do
    wine reg add 'HKCU\Environment' /v "$variable" /t "${saved_type[$variable]}" /d "${saved_value[$variable]}" /f \
      >/dev/null
  done
  for letter in n q; do
    wine reg delete 'HKLM\Software\Wine\Drives' /v "$letter:" /f >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/dosdevices/$letter:"
  done
  wineserver -k || true
}
declare -A saved_type saved_value
for variable in TEMP TMP; do
  line=$(wine reg query 'HKCU\Environment' /v "$variable" | tr -d '\r' | grep -E "^ +$variable +REG_")
  read -r _ saved_type[$variable] saved_value[$variable] <<<"$line"
done
at_exit restore_prefix

# N: is a network drive and Q: an optical one; the drive types are read
# when the wineserver starts. The user's TEMP then lies on each in turn.
for drive in n:network q:cdrom; do
  letter=${drive%%:*} type=${drive#*:}
  mkdir -p "$work/$letter/temp"
  ln -sfn "$work/$letter" "$WINEPREFIX/dosdevices/$letter:"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f >/dev/null
done
wineserver -k || true
system_log=$(winepath -u 'C:\windows\temp')/velmor-installer/installer.log
for case in 'N:it lies on a network drive' 'Q:it lies on an optical drive'; do
  letter=${case%%:*} reason=${case#*:}
  for variable in TEMP TMP; do
    wine reg add 'HKCU\Environment' /v "$variable" /d "$letter:\temp" /f >/dev/null
  done
  [ "$(realpath "$(wine_temp)")" = \
    "$(realpath "$work/${letter,,}/temp")" ] || fail "TEMP does not lie on $letter: here"
  rm -f "$system_log"
  install "C:\\velmor-$letter"
  [ -f "$system_log" ] || fail "no log in the system's temporary directory with TEMP on $letter:"
  grep -qF "installer directory $letter:\\temp\\velmor-installer not used: $reason; using C:\\windows\\Temp\\velmor-installer" "$system_log" ||
    { cat "$system_log" >&2; fail "log lacks why TEMP on $letter: was not used"; }
  grep -q 'silent install completed' "$system_log" || { cat "$system_log" >&2; fail "the run's log was lost"; }
  [ -z "$(find "$work/${letter,,}" -type f)" ] || { find "$work/${letter,,}" -type f >&2; fail "something was written on $letter:"; }
  echo "TEMP on $letter: ($reason): the log in the system's temporary directory, nothing on $letter:"
done

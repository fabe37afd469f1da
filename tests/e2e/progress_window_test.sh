#!/usr/bin/env bash
# The real Setup.exe under Wine when a silent install has to wait: the
# progress window appears (found by its title and screenshotted), a second
# installer waits on the installation lock and its Cancel ends it with exit
# code 2 and the failure dialog, a close request from outside and Escape ask
# the cancel question (No keeps it running), and cancelling the first through its close button and the
# question ends it with exit code 1. Then the refusal of an
# old Windows: in Windows 7 mode the question names Windows 7 and No exits
# with 3, logging nothing.
# usage: progress_window_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"
at_exit 'winecfg -v win10 >/dev/null 2>&1'

make_payload "$work/payload" "$client"
installer="$work/Setup-waiting.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"
log=$(installer_log)

# The client runs from the installation directory and the installer is told
# to wait for it to hand over.
target='C:\velmor-waiting'
unix_target=$(winepath -u "$target")
start_traced_client "$client" "$unix_target" "$work/trace.txt"
rm -f "$log"

wine "$installer" --silent --install-dir "$target" --wait-pid "$client_pid" 2>"$work/first.txt" &
first=$!
window=$(find_window '维尔莫安装程序') || fail "no progress window appeared"
xwd -id "$window" -silent | convert xwd:- "$work/progress.png" || fail "progress window screenshot failed"
[ "$(identify -format '%wx%h' "$work/progress.png")" = 522x300 ] || fail "the progress window is not the installing page"
echo "progress window shown while waiting for the client"

# A second installer waits on the lock; Cancel ends it with exit code 2.
wine "$installer" --silent --install-dir "$target" 2>"$work/second.txt" &
second=$!
retry=$(find_window '维尔莫安装程序' "$window") || fail "the second installer did not ask to retry"
# While installers wait, their file can be neither moved away nor replaced.
wine cmd /c move "$(winepath -w "$installer")" "$(winepath -w "$work/moved.exe")" >/dev/null 2>&1 || true
[ ! -e "$work/moved.exe" ] && [ -e "$installer" ] || fail "the waiting installers' file could be moved away"
echo "the waiting installers' file is held against moving"
press "$retry" Escape
close_failure_dialog "$second"
code=$exit_code
[ "$code" -eq 2 ] || fail "the second installer exited with $code, not 2"
grep -q '另一个安装或卸载程序仍在运行，安装已取消' "$work/second.txt" || fail "the second installer's standard error lacks the lock text"
echo "second installer: waited on the lock, Cancel gave exit code 2 and its report"

# A close request from outside (WM_CLOSE, as Alt+F4 and the taskbar send it;
# here taskkill without /f) asks what the close button asks; No keeps the
# install waiting.
wine taskkill /im "$(basename "$installer")" >/dev/null 2>&1 || true
question=$(find_window '维尔莫安装程序' "$window") || fail "no question after a close request"
press "$question" Return  # No, the default
asked=$question
sleep 1
xdotool getwindowgeometry "$window" >/dev/null 2>&1 || fail "a close request closed the progress window"
kill -0 "$first" 2>/dev/null || fail "a close request ended the installer"
echo "a close request asked to cancel; No kept the install waiting"

# Escape asks the same from the keyboard; No keeps the install waiting.
press "$window" Escape
question=$(find_window '维尔莫安装程序' "$window $asked") || fail "no question after Escape"
press "$question" Return
asked="$asked $question"
sleep 1
kill -0 "$first" 2>/dev/null || fail "Escape and No ended the installer"
echo "Escape asked to cancel; No kept the install waiting"

# Close the first through its close button and answer Yes.
click_region "$window" setup installing close
question=$(find_window '维尔莫安装程序' "$window $asked") || fail "no question after the close button"
press "$question" y
set +e
wait "$first"
code=$?
set -e
[ "$code" -eq 1 ] || { cat "$log" >&2; fail "the cancelled install exited with $code, not 1"; }
grep -q 'silent install cancelled by the user' "$log" || fail "log lacks the cancel line"
cmp -s "$unix_target/velmor.exe" "$client" || fail "the cancelled install changed the client"
echo "cancelled through the close button: exit code 1"

# Windows 7: the question names it; No (the default) exits with 3.
winecfg -v win7 >/dev/null 2>&1
rm -f "$log"
wine "$installer" --silent 2>/dev/null &
old=$!
refusal=$(find_window '维尔莫安装程序') || fail "no refusal question on Windows 7"
press "$refusal" Return
set +e
wait "$old"
code=$?
set -e
[ "$code" -eq 3 ] || fail "Windows 7 exited with $code, not 3"
[ ! -e "$log" ] || fail "the refusal logged something"
echo "Windows 7: refused with exit code 3, nothing logged"

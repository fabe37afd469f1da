#!/usr/bin/env bash
# The real Setup.exe started without --silent under Wine: the setup window,
# clicked at the centres of the scene's own regions. The privacy link and the
# complete page's button start nothing themselves: the desktop shell does.
# Consent declined installs nothing; the custom page's choices reach the
# installation; an install that fails returns to the custom page with its
# report, and a second attempt completes; the complete page's button starts
# the client and the run ends with exit code 0.
# usage: interactive_setup_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4
# A prefix of its own even inside a shared one: the desktop shell that starts
# the client passes on the environment of whoever started the shell first,
# and choices recorded by earlier tests would become this one's.
if [ "${VELMOR_E2E_OWN_PREFIX:-}" != 1 ]; then
  export VELMOR_E2E_OWN_PREFIX=1
  unset VELMOR_WINE_READY
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client"
installer="$work/Setup-full.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"
log=$(installer_log)
target='C:\velmor-interactive'
unix_target=$(winepath -u "$target")
title='维尔莫安装程序'
# The client the complete page starts is stopped at the end (the setup's
# output goes to a file, so that nothing it starts holds the test's output).
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor'
desktop=$(winepath -u 'C:\users\Public\Desktop')
at_exit 'wine taskkill /f /im velmor.exe >/dev/null 2>&1'
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/trace.txt")
# The https handler is the client fixture, which records who started it.
wine reg add 'HKCR\https\shell\open\command' /ve /d "\"$(winepath -w "$client")\" --exit-after 100 \"%1\"" /f \
  >/dev/null 2>&1 || fail "the https handler could not be registered"
keep_desktop_shell "$client"
# started_by_shell TRACE WHAT: the one process in TRACE was started by the
# desktop shell, not by the installer with its token.
started_by_shell() {
  grep -qx 'parent explorer.exe' "$1" || fail "$2 was not started by the desktop shell: $(grep '^parent ' "$1")"
}

# The privacy link: the desktop shell opens the page; the close button then
# ends the run.
rm -f "$log"
wine "$installer" --install-dir "$target" >>"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
click_region "$window" setup welcome privacy-link
wait_for 150 grep -q '^started ' "$work/trace.txt" 2>/dev/null || fail "the privacy link opened nothing"
started_by_shell "$work/trace.txt" "the privacy page"
rm -f "$work/trace.txt"
sleep 1
click_region "$window" setup welcome close
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "closing the welcome page after the privacy link exited with $exit_code"
echo "privacy link: the page opened by the desktop shell"

# Consent declined: nothing installed, and the close button ends the run.
rm -f "$log"
wine "$installer" --install-dir "$target" >>"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
click_region "$window" setup welcome primary-button
question=$(find_window "$title" "$window") || fail "no consent question"
press "$question" Return # No is the default
sleep 1
[ ! -e "$unix_target" ] || fail "the declined consent installed something"
click_region "$window" setup welcome close
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "closing the welcome page exited with $exit_code"
echo "consent declined: nothing installed, exit code 0"

# The custom page: no desktop shortcut, start with Windows kept; a directory
# where the client must go fails the first attempt.
mkdir -p "$unix_target/velmor.exe"
rm -f "$log"
wine "$installer" --install-dir "$target" >>"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
click_region "$window" setup welcome custom-toggle
sleep 0.5
click_region "$window" setup custom desktop-shortcut
click_region "$window" setup custom consent
click_region "$window" setup custom primary-button
dialog=$(find_window '维尔莫安装失败详情') || fail "no failure report"
wait_for_log "interactive installation worker failed: "
click_only_button "$dialog"
wait_for 50 bash -c "! xdotool getwindowgeometry $dialog >/dev/null 2>&1" || fail "the failure report stayed open"
rmdir "$unix_target/velmor.exe"
sleep 1
click_region "$window" setup custom primary-button
wait_for_log "install completed"
sleep 1
click_region "$window" setup complete primary-button
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "the completed setup exited with $exit_code"
cmp -s "$unix_target/velmor.exe" "$client" || fail "velmor.exe not installed by the second attempt"
# The desktop shell starts it after Setup.exe has gone, later on a busy machine.
wait_for 150 grep -q '^started ' "$work/trace.txt" 2>/dev/null || fail "the complete page did not start the client"
started_by_shell "$work/trace.txt" "the client"

wine reg export "$uninstall_key" "$(winepath -w "$work/uninstall.reg")" /y \
  >/dev/null 2>&1 || fail "no Uninstall key"
iconv -f UTF-16 -t UTF-8 "$work/uninstall.reg" | tr -d '\r' >"$work/uninstall.txt"
grep -q '"DesktopShortcut"=dword:00000000' "$work/uninstall.txt" || fail "the desktop shortcut choice was not recorded as off"
grep -q '"DisableAutorun"=dword:00000000' "$work/uninstall.txt" || fail "start with Windows was not recorded as on"
grep -q '"isBootRun": true' "$unix_target/state.install.json" || fail "state.install.json does not start the client with Windows"
[ ! -e "$desktop/维尔莫.lnk" ] || fail "a desktop shortcut was made although the option was off"
echo "custom choices, failure report, second attempt and client start as expected"

# A close request while the failure report is open: the report is modal to
# the window, the close waits until it is answered, and then ends the run
# with exit code 0 and nothing reported twice.
target='C:\velmor-interactive-close'
unix_target=$(winepath -u "$target")
mkdir -p "$unix_target/velmor.exe"
rm -f "$log"
wine "$installer" --install-dir "$target" >"$work/close.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
click_region "$window" setup welcome consent
click_region "$window" setup welcome primary-button
dialog=$(find_window '维尔莫安装失败详情') || fail "no failure report"
wine "$client" --close-window "$title" || fail "no close request reached the setup window"
sleep 1
xdotool getwindowgeometry "$window" >/dev/null 2>&1 || fail "the setup window closed behind its open report"
click_only_button "$dialog"
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || { cat "$work/close.out" "$log" >&2; fail "the close while the report was open exited with $exit_code"; }
[ "$(grep -c 'interactive installation worker failed' "$log")" -eq 1 ] || fail "the failure was reported more than once"
if grep -q 'window controller failed' "$log" "$work/close.out"; then fail "the window acted after it was closed"; fi
echo "close while the failure report was open: the report stayed modal, then exit code 0"

# A cancel while the install waits for the running client to hand over: the
# close button asks, Yes closes the window once the worker has ended, exit
# code 0, and the installation directory is as it was.
target='C:\velmor-interactive-wait'
unix_target=$(winepath -u "$target")
start_traced_client "$client" "$unix_target" "$work/wait-trace.txt"
unset VELMOR_CLIENT_TRACE
rm -f "$log"
wine "$installer" --install-dir "$target" --wait-pid "$client_pid" >>"$work/setup.out" 2>&1 &
pid=$!
window=$(find_window "$title") || fail "no setup window"
click_region "$window" setup welcome consent
click_region "$window" setup welcome primary-button
wait_for_log "waiting: "
click_region "$window" setup installing close
question=$(find_window "$title" "$window") || fail "no question from the close button while waiting"
press "$question" y
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "the cancelled setup exited with $exit_code"
cmp -s "$unix_target/velmor.exe" "$client" || fail "the cancelled install changed the client"
[ "$(find "$unix_target" -type f | wc -l)" -eq 1 ] || fail "the cancelled install left files behind"
if grep -q "interactive installation worker failed" "$log"; then fail "the cancel was reported as a failure"; fi
echo "cancel while waiting: asked, closed when the worker ended, exit code 0, nothing changed"

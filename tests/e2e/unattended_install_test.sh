#!/usr/bin/env bash
# The real Setup.exe under Wine in runs where nobody can answer a box: with
# --quiet a failing install ends by itself with exit code 2, its standard
# error and log lines and no failure dialog; another installation holding
# the operation lock ends the run with exit code 2 after its bounded wait,
# without the Retry/Cancel box; and a plain --silent run on a window station
# nobody sees (as a deployment tool's service session is) behaves as --quiet.
# usage: unattended_install_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client"
installer="$work/Velmor@10001&abc.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"
broken="$work/Velmor@10001&broken.exe"
cp "$installer" "$broken"
offset=$(($(stat -c %s "$setup") + 200))
printf '\xff' | dd of="$broken" bs=1 seek="$offset" conv=notrunc status=none
log=$(installer_log)
keep_desktop_shell "$client"

# No box may appear: a run that showed one would wait until wait_setup
# gives up on it, and its exit code would not be 2.
no_box_seen() {
  local title
  for title in '维尔莫安装失败详情' '维尔莫安装程序'; do
    no_window "$title" || fail "$1: a box titled $title appeared"
  done
}

# run_unattended NAME EXPECTED-ERROR COMMAND...: the run ends by itself with
# exit code 2, the error on standard error and in the log, and no box.
run_unattended() {
  local name=$1 error=$2
  shift 2
  rm -f "$log"
  "$@" 2>"$work/stderr.txt" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    no_box_seen "$name"
    sleep 0.5
  done
  wait_setup "$pid"
  [ "$exit_code" -eq 2 ] || { cat "$work/stderr.txt" "$log" >&2; fail "$name exited with $exit_code, not 2"; }
  grep -qF "installer: $error" "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "$name: standard error lacks '$error'"; }
  for line in "silent install failed with exit code 2: $error" "unattended run: no box is shown" \
    "failure details not shown: nobody can answer a box in an unattended run"; do
    grep -qF "$line" "$log" || { cat "$log" >&2; fail "$name: log lacks '$line'"; }
  done
}

run_unattended "--quiet with a corrupted bundle" "installer bundle hash mismatch" \
  wine "$broken" --quiet --install-dir 'C:\velmor-e2e-quiet'
[ ! -e "$(winepath -u 'C:\velmor-e2e-quiet')" ] || fail "the corrupted bundle changed the disk"
echo "--quiet failure: exit code 2, standard error and log, no box"

run_unattended "--silent on a hidden window station" "installer bundle hash mismatch" \
  wine "$client" --hidden-station "$(windows_path "$broken")" --silent --install-dir 'C:\velmor-e2e-hidden'
echo "--silent where nobody sees the desktop: as --quiet"

# Another installation holds the operation lock for the whole run.
marker="$work/holding"
wine "$client" --hold-mutex 'Local\velmor-installation-operation-v1' "$(windows_path "$marker")" >/dev/null 2>&1 &
holder=$!
wait_for 150 test -e "$marker" || fail "the lock holder did not start"
run_unattended "--quiet while another installation runs" \
  "another installation or uninstallation is still running after 30 seconds; nobody is asked in an unattended run" \
  wine "$installer" --quiet --install-dir 'C:\velmor-e2e-locked'
grep -q 'install started: version=' "$log" && fail "the install started while the lock was held"
[ ! -e "$(winepath -u 'C:\velmor-e2e-locked')" ] || fail "the locked run changed the disk"
kill "$holder" 2>/dev/null || true
echo "held operation lock: exit code 2 after the bounded wait, no Retry box"

# Once the lock is free, the same command installs.
wait_for 50 bash -c "! kill -0 $holder 2>/dev/null" || true
rm -f "$log"
wine "$installer" --quiet --no-launch --install-dir 'C:\velmor-e2e-locked' 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "--quiet install failed once the lock was free"; }
cmp -s "$(winepath -u 'C:\velmor-e2e-locked')/velmor.exe" "$client" || fail "--quiet did not install velmor.exe"
grep -q 'silent install completed' "$log" || { cat "$log" >&2; fail "log lacks the completion"; }
echo "--quiet install: completed"

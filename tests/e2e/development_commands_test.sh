#!/usr/bin/env bash
# The development commands of Setup.exe without payload, under Wine:
# snapshots of every page into directories that do not exist yet, a payload
# directory installed without a window and through the setup window, each
# refused without --install-dir, and a wrong page name failing with exit
# code 2 and the failure dialog.
# usage: development_commands_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"

# A copy without payload, as the developer builds it.
cp "$setup" "$work/Setup.exe"
shots="$work/shots/nested"
for page in welcome custom installing complete; do
  wine "$work/Setup.exe" snapshot setup "$page" default "$(winepath -w "$shots/setup-$page.png")" ||
    fail "snapshot of $page failed"
done
wine "$work/Setup.exe" snapshot setup custom tarnix "$(winepath -w "$shots/tarnix-custom.png")" || fail "tarnix snapshot"
for page in confirm installing complete; do
  wine "$work/Setup.exe" snapshot uninstall "$page" "$(winepath -w "$shots/uninstall-$page.png")" ||
    fail "snapshot of uninstall $page failed"
done
[ "$(identify -format '%wx%h' "$shots/setup-custom.png")" = 522x422 ] || fail "custom page is not 522x422"
[ "$(identify -format '%wx%h' "$shots/setup-welcome.png")" = 522x300 ] || fail "welcome page is not 522x300"
[ "$(identify -format '%wx%h' "$shots/uninstall-confirm.png")" = 600x424 ] || fail "uninstall page is not 600x424"
cmp -s "$shots/setup-custom.png" "$shots/tarnix-custom.png" && fail "skins render alike"
echo "snapshots: 8 pages written"

mkdir -p "$work/payload/default" "$work/payload/data"
cp "$client" "$work/payload/velmor.exe"
printf 'x' >"$work/payload/data/a.txt"
"$pack" manifest "$work/payload" --version 6.0.3 -o "$work/manifest.json" >/dev/null
wine "$work/Setup.exe" install-directory "$(winepath -w "$work/payload")" "$(winepath -w "$work/manifest.json")" \
  --install-dir 'C:\velmor-dev' --no-desktop-shortcut || fail "install-directory failed"
target=$(winepath -u 'C:\velmor-dev')
cmp -s "$target/velmor.exe" "$client" || fail "install-directory did not place velmor.exe"
[ -f "$target/.velmor-install-receipt.json" ] || fail "install-directory wrote no receipt"
echo "install-directory: payload installed"

# install-ui: the same payload directory through the setup window.
log=$(installer_log)
rm -f "$log"
wine "$work/Setup.exe" install-ui "$(winepath -w "$work/payload")" "$(winepath -w "$work/manifest.json")" \
  --install-dir 'C:\velmor-dev-ui' >"$work/install-ui.out" 2>&1 &
pid=$!
window=$(find_window '维尔莫安装程序') || fail "install-ui showed no setup window"
click_region "$window" setup welcome consent
click_region "$window" setup welcome primary-button
wait_for_log "install completed"
sleep 1
click_region "$window" setup complete close
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "install-ui exited with $exit_code"
cmp -s "$(winepath -u 'C:\velmor-dev-ui')/velmor.exe" "$client" || fail "install-ui did not place velmor.exe"
echo "install-ui: payload installed through the setup window"

for word in install-ui install-directory; do
  wine "$work/Setup.exe" "$word" "$(winepath -w "$work/payload")" "$(winepath -w "$work/manifest.json")" \
    2>"$work/stderr.txt" &
  close_failure_dialog "$!"
  [ "$exit_code" -eq 2 ] || fail "$word without --install-dir exited with $exit_code"
  grep -q "^installer: $word requires --install-dir" "$work/stderr.txt" || fail "$word: standard error lacks the refusal"
done
echo "install-ui, install-directory: refused without --install-dir"

wine "$work/Setup.exe" preview setup finish default 2>"$work/stderr.txt" &
pid=$!
close_failure_dialog "$pid"
code=$exit_code
[ "$code" -eq 2 ] || fail "unknown page exited with $code"
grep -q '^installer: unknown setup page: finish' "$work/stderr.txt" || fail "standard error lacks the page error"
echo "unknown page: exit code 2 with its failure report"

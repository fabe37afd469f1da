#!/usr/bin/env bash
# The development commands of the test deployment's Setup.exe without
# payload, under Wine: snapshots of every page into directories that do not
# exist yet, never over a file that is there, a payload directory installed
# without a window and through the setup window, each refused without
# --install-dir, and a wrong page name failing with exit code 2 and the
# failure dialog. The production Setup.exe has none of them: there the
# command words are unknown arguments of the online installer, logged as
# ignored, and nothing is written.
# usage: development_commands_test.sh INSTALLER-PACK SETUP.exe PRODUCTION-SETUP.exe PRODUCTION-LINK-MAP
#          CLIENT-FIXTURE.exe PAGE-REGIONS
set -euo pipefail
pack=$1 setup=$2 production=$3 production_map=$4 client=$5 page_regions=$6
# The production stub is the online installer, which reaches for the
# network: the whole test runs in a private namespace, its wineserver too.
if [ "${VELMOR_TEST_NET_INSIDE:-}" != 1 ]; then
  unset VELMOR_WINE_READY VELMOR_WINE_PREFIX
  exec bash "$(dirname "$0")/../fixtures/net/in_test_network.sh" bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"
log=$(installer_log)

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

# A snapshot never replaces a file: the run fails and the file stays.
victim="$work/victim.dll"
printf 'a system file' >"$victim"
wine "$work/Setup.exe" snapshot setup welcome default "$(winepath -w "$victim")" 2>"$work/stderr.txt" &
close_failure_dialog "$!"
[ "$exit_code" -eq 2 ] || fail "a snapshot over a file exited with $exit_code"
[ "$(cat "$victim")" = 'a system file' ] || fail "a snapshot replaced a file"
grep -q '^installer: snapshot ' "$work/stderr.txt" || fail "standard error lacks the refusal of the snapshot"
echo "snapshot over a file: refused with exit code 2, the file unchanged"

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

# The production image links none of the commands' code.
[ -s "$production_map" ] || fail "no link map $production_map"
if grep -o 'libinstaller-app\.a(development_commands[a-z_]*\.cpp\.obj)' "$production_map" | sort -u | grep .; then
  fail "the production Setup.exe links the development commands"
fi

# The production stub: the words are ignored arguments of the online
# installer, whose window then closes; no snapshot is written, not even
# over a file or to a new one.
mkdir -p "$work/Downloads"
cp "$production" "$work/Downloads/Setup.exe"
fresh="$work/fresh/page.png"
for output in "$victim" "$fresh"; do
  rm -f "$log"
  wine "$work/Downloads/Setup.exe" snapshot setup welcome default "$(winepath -w "$output")" >"$work/production.out" 2>&1 &
  pid=$!
  wait_for_log "online installer started"
  for argument in snapshot setup welcome default "$(winepath -w "$output")"; do
    grep -qxF -- "ignored installer argument: $argument" <(sed 's/^[0-9]* pid=[0-9]* //' "$log") ||
      { cat "$log" >&2; fail "the production stub did not log '$argument' as ignored"; }
  done
  window=$(find_window '维尔莫安装程序') || fail "the production stub showed no setup window"
  sleep 1
  click_region "$window" setup welcome close
  wait_setup "$pid"
  [ "$exit_code" -eq 0 ] || { cat "$work/production.out" >&2; fail "the production stub exited with $exit_code"; }
done
[ "$(cat "$victim")" = 'a system file' ] || fail "the production stub replaced a file"
[ ! -e "$fresh" ] && [ ! -e "$(dirname "$fresh")" ] || fail "the production stub wrote a snapshot"
echo "production Setup.exe: the development command words logged as ignored arguments, nothing written"

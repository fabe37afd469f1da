#!/usr/bin/env bash
# The real Setup.exe under Wine: a silent install of a packed bundle whose
# file name carries channel 10001 (the tarnix profile) and a token; then a
# corrupted bundle, which fails with exit code 2, its standard-error line,
# its log line and the failure-details dialog; then the genuine stub with a
# payload its publisher did not sign (none, or another key's), refused the
# same way before anything is written; a second install into the registered
# installation, which keeps its access list; another program's folder, refused.
# usage: silent_install_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

make_payload "$work/payload" "$client" tarnix
mkdir -p "$work/payload/data"
cp "$client" "$work/payload/Uninstall.exe"
printf 'icon' >"$work/payload/Unsetup.ico"
printf '设置\n' >"$work/payload/data/设置.txt"
installer="$work/Velmor@10001&abc.exe"
pack_installer "$pack" "$setup" "$work/payload" "$installer"

log=$(installer_log)
rm -f "$log"
target='C:\velmor-e2e'
unix_target=$(winepath -u "$target")
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/trace.txt")
keep_desktop_shell "$client"

set +e
wine "$installer" --silent --install-dir "$target" 2>"$work/stderr.txt"
code=$?
set -e
[ "$code" -eq 0 ] || { cat "$work/stderr.txt" "$log" >&2; fail "silent install exited with $code"; }
cmp -s "$unix_target/velmor.exe" "$client" || fail "velmor.exe not installed"
[ -f "$unix_target/data/设置.txt" ] || fail "Chinese file name not installed"
[ "$(cat "$unix_target/state.channel.dat")" = 10001 ] || fail "state.channel.dat does not hold 10001"
[ "$(cat "$unix_target/state.seo.dat")" = abc ] || fail "state.seo.dat does not hold the token"
[ -d "$unix_target/logs" ] || fail "the runtime directory logs was not made"
# reg query prints non-ASCII text as "?" into a pipe; an export is UTF-16.
wine reg export 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor' "$(winepath -w "$work/uninstall.reg")" /y \
  >/dev/null 2>&1 || fail "no Uninstall key"
iconv -f UTF-16 -t UTF-8 "$work/uninstall.reg" | grep -q '"DisplayName"="赛洛文"' || fail "DisplayName is not the tarnix profile's"
programs=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
[ -f "$programs/赛洛文/赛洛文.lnk" ] || fail "no Start-menu shortcut named after the profile"
for line in "silent install started" "install phase Writing" "install completed" "silent install completed"; do
  grep -q "$line" "$log" || { cat "$log" >&2; fail "log lacks '$line'"; }
done
wait_for 25 test -s "$work/trace.txt" || true
grep -q '^started ' "$work/trace.txt" 2>/dev/null || fail "the installed client was not launched"
grep -q 'installed application launched' "$log" || fail "log lacks the launch line"
echo "silent install: files, state files, registry, shortcuts, log and launch as expected"

# Again into the registered installation, which the first install made with
# the installation's access list: nothing to replace, nothing walked. (Wine
# keeps no file security, so a list that differs is only seen on Windows; the
# transaction tests cover that branch.)
rm -f "$log"
wine "$installer" --silent --no-launch --install-dir "$target" 2>"$work/stderr.txt" ||
  { cat "$work/stderr.txt" "$log" >&2; fail "the second install failed"; }
grep -q 'install completed' "$log" || { cat "$log" >&2; fail "the second install did not complete"; }
if grep -qF "installation directory access list replaced" "$log"; then
  cat "$log" >&2
  fail "the second install replaced the list its first install made"
fi
echo "second install: the registered installation kept its access list"

# A corrupted bundle: one payload byte flipped.
broken="$work/Velmor@10001&broken.exe"
cp "$installer" "$broken"
offset=$(($(stat -c %s "$setup") + 200))
printf '\xff' | dd of="$broken" bs=1 seek="$offset" conv=notrunc status=none
rm -f "$log"
wine "$broken" --silent --install-dir 'C:\velmor-e2e-broken' 2>"$work/stderr.txt" &
pid=$!
close_failure_dialog "$pid"
code=$exit_code
[ "$code" -eq 2 ] || fail "corrupted bundle exited with $code, not 2"
grep -q '^installer: installer bundle hash mismatch' "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "standard error lacks the failure"; }
grep -q 'silent install failed with exit code 2: installer bundle hash mismatch' "$log" || fail "log lacks the failure line"
[ ! -e "$(winepath -u 'C:\velmor-e2e-broken')" ] || fail "the corrupted bundle changed the disk"
echo "corrupted bundle: exit code 2, standard error, log line and dialog as expected"

# The genuine stub around anyone's payload, as installer-pack makes it:
# unsigned, or signed by a key the stub does not hold.
"$pack" keygen -o "$work/stranger.key" >/dev/null
"$pack" bundle --stub "$setup" --payload "$work/payload" --version 6.0.2 --level 3 -o "$work/unsigned.exe" >/dev/null
"$pack" bundle --stub "$setup" --payload "$work/payload" --version 6.0.2 --level 3 --signing-key "$work/stranger.key" \
  -o "$work/stranger.exe" >/dev/null
for refused in "unsigned.exe:installer payload signature is missing" \
  "stranger.exe:installer payload is not signed by a publisher key of this installer"; do
  file=${refused%%:*} error=${refused#*:}
  rm -f "$log"
  wine "$work/$file" --silent --install-dir 'C:\velmor-e2e-unsigned' 2>"$work/stderr.txt" &
  close_failure_dialog $!
  [ "$exit_code" -eq 2 ] || fail "$file exited with $exit_code, not 2"
  grep -q "^installer: $error" "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "$file: standard error lacks '$error'"; }
  grep -q "silent install failed with exit code 2: $error" "$log" || { cat "$log" >&2; fail "$file: log lacks the failure line"; }
  ! grep -q 'install started: version=' "$log" || fail "$file: the install started"
  [ ! -e "$(winepath -u 'C:\velmor-e2e-unsigned')" ] || fail "$file changed the disk"
done
grep -q 'installer payload signature verified: key ' "$(installer_log)" && fail "the log of a refused payload says it verified"
echo "payloads not signed by the publisher: exit code 2, standard error, log line and dialog, nothing written"

# Another program's folder: refused before anything in it changes.
foreign='C:\velmor-e2e-foreign'
unix_foreign=$(winepath -u "$foreign")
mkdir -p "$unix_foreign"
printf 'theirs' >"$unix_foreign/Game.exe"
rm -f "$log"
wine "$installer" --silent --install-dir "$foreign" 2>"$work/stderr.txt" &
pid=$!
close_failure_dialog "$pid"
[ "$exit_code" -eq 2 ] || fail "another program's folder exited with $exit_code, not 2"
grep -qF "installer: installation directory $foreign already holds files of another program (Game.exe)" \
  "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "standard error lacks the refusal"; }
[ "$(ls -A "$unix_foreign")" = Game.exe ] || fail "the refusal changed the folder"
echo "another program's folder: refused with exit code 2, nothing in it changed"

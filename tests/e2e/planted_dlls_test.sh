#!/usr/bin/env bash
# DLLs planted beside a downloaded Setup.exe are never loaded. A marker DLL
# sits in the installer's folder under the name of every DLL the installer
# loads that is not a known DLL, and Wine is told to prefer a native DLL of
# that name (as Windows takes one from the program's folder), so that a load
# from there would leave the marker's trace. The installer then runs a silent
# install that has to stop a running client (the Restart Manager) and hashes
# its payload (the system's hash provider). Its log says what became of the
# redirection trust policy that it turns on first.
# usage: planted_dlls_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe MARKER.dll
set -euo pipefail
pack=$1 setup=$2 client=$3 marker=$4
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

# Every DLL the installer loads beyond the known DLLs (seen with
# WINEDEBUG=+loaddll), and the one it no longer imports. Not version.dll:
# only Wine's own user32 imports it, at load time.
planted="bcrypt rstrtmgr msimg32 uxtheme actxprxy"
overrides=""
for name in $planted; do overrides="$overrides${overrides:+,}$name"; done
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$overrides=n,b"

downloads="$work/Downloads"
mkdir -p "$downloads"
make_payload "$work/payload" "$client"
pack_installer "$pack" "$setup" "$work/payload" "$downloads/Setup.exe"
for name in $planted; do cp "$marker" "$downloads/$name.dll"; done

# The marker can fail the test: loaded from its folder, it leaves its trace.
wine rundll32 "$(winepath -w "$downloads/bcrypt.dll"),Touch" >/dev/null 2>&1 || true
wait_for 25 test -e "$downloads/bcrypt.dll.loaded" || fail "the marker DLL leaves no trace when loaded; the test could not fail"
rm -f "$downloads"/*.loaded

target='C:\velmor-planted'
log=$(installer_log)
rm -f "$log"
unix_target=$(winepath -u "$target")
start_client_in "$client" "$unix_target"
sleep 1

# No launch: a client started outside the desktop shell keeps the test's
# output pipe open under Wine, and loading is all this test is about.
set +e
wine "$downloads/Setup.exe" --silent --no-launch --install-dir "$target" 2>"$work/stderr.txt"
code=$?
set -e
[ "$code" -eq 0 ] || { cat "$work/stderr.txt" >&2; fail "silent install exited with $code"; }
cmp -s "$unix_target/velmor.exe" "$client" || fail "velmor.exe not installed"
loaded=$(cd "$downloads" && ls -- *.loaded 2>/dev/null || true)
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
echo "no planted DLL was loaded ($planted)"
trust=$(sed -n 's/^[0-9]* pid=[0-9]* \(redirection trust .*\)$/\1/p' "$log")
grep -qxE 'redirection trust (enforced|not offered by this Windows|not enforced: .+)' <<<"$trust" ||
  { cat "$log" >&2; fail "the log does not say whether redirection trust was enforced"; }
echo "log: $trust"

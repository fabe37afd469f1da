#!/usr/bin/env bash
# The updater through a delta, under Wine, against the project's own servers
# in a private network namespace: an installation of 6.0.2 and a policy that
# offers 6.1.0 with a delta from 6.0.2. The updater asks the artifact server
# for the delta alone and ends at 6.1.0; with a base file damaged it says why
# in one line and takes the full package in the same run; killed while it
# replaces the staged files it leaves each file old or new, and its next run
# ends exactly at 6.1.0.
# usage: delta_update_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe TEST-PKI-DIR
set -euo pipefail
pack=$1 setup=$2 client=$3 pki=$4
if [ "${VELMOR_TEST_NET_INSIDE:-}" != 1 ]; then
  unset VELMOR_WINE_READY VELMOR_WINE_PREFIX
  export VELMOR_TEST_PKI=$pki
  exec bash "$(dirname "$0")/../fixtures/net/in_test_network.sh" bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"
net=${VELMOR_TEST_NET_DIR:?not inside the test network}
here=$(cd "$(dirname "$0")" && pwd)

log=$(installer_log)
at_exit 'wine taskkill /f /im velmor.exe >/dev/null 2>&1'
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/trace.txt")
keep_desktop_shell "$client"

# Two releases: a large file patched in its middle, many small files each
# changed (so that replacing them takes a while), one file gone, one added.
old="$work/old" new="$work/new"
make_payload "$old" "$client"
mkdir -p "$old/data"
head -c 3000000 /dev/urandom >"$old/data/big.bin"
for i in $(seq 1 200); do head -c 3000 /dev/urandom >"$old/data/part-$i.bin"; done
printf 'old' >"$old/old.txt"
cp -r "$old" "$new"
rm "$new/old.txt"
python3 - "$new/data/big.bin" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[1500000:1500000] = b"six point one " * 100
open(path, "wb").write(data)
PY
for i in $(seq 1 200); do printf '6.1.0' >>"$new/data/part-$i.bin"; done
printf 'new' >"$new/new.txt"

pack_installer "$pack" "$setup" "$old" "$work/Velmor-6.0.2.exe" 6.0.2
"$pack" update-package --payload "$new" --version 6.1.0 --level 3 -o "$net/files/velmor-6.1.0.tar.zst" >/dev/null
"$pack" delta --from "$work/Velmor-6.0.2.exe" --to "$net/files/velmor-6.1.0.tar.zst" -o "$net/files/from-6.0.2.delta" \
  >/dev/null
"$pack" policy "$net/files/velmor-6.1.0.tar.zst" --version 6.1.0 --url https://cdn.velmor.test/velmor-6.1.0.tar.zst \
  --signing-key "$net/publisher.key" --expires 30d --delta "$net/files/from-6.0.2.delta" \
  --delta-url https://cdn.velmor.test/from-6.0.2.delta -o "$work/policy.json" >/dev/null
serve_policy "$work/policy.json"
echo "delta: $(stat -c %s "$net/files/from-6.0.2.delta") bytes, full package: $(stat -c %s "$net/files/velmor-6.1.0.tar.zst") bytes"

target='C:\Velmor-delta'
unix_target=$(winepath -u "$target")
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor'
# 6.0.2 installed (again) with the updater placed beside it.
install_old() {
  wine "$work/Velmor-6.0.2.exe" --silent --no-launch --install-dir "$target" >>"$work/setup.out" 2>&1 ||
    fail "the 6.0.2 installation failed"
  cp "$setup" "$unix_target/VelmorUpdate.exe"
  wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *6\.0\.2' ||
    fail "the installation did not register 6.0.2"
}
start_updater() {
  rm -f "$log" "$work/trace.txt" "$net/requests.log"
  wine "$target\\VelmorUpdate.exe" >>"$work/setup.out" 2>&1 &
  pid=$!
}
finish_updater() {
  wait_setup "$pid"
  [ "$exit_code" -eq 0 ] || { cat "$log" >&2; fail "the updater exited with $exit_code"; }
  wait_for 50 test -s "$work/trace.txt" || fail "the updater did not start the client again"
  wine taskkill /f /im velmor.exe >/dev/null 2>&1 || true
}
# The artifact paths the server was asked for, in order.
artifacts() {
  python3 - "$net/requests.log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    request = json.loads(line)
    if request["server"] == "artifacts":
        print(request["path"])
PY
}
# Exactly the new release: each of its files, nothing of the old one's, no
# staged file, and 6.1.0 in the receipt and the registration.
exactly_new() {
  local name
  while IFS= read -r name; do
    cmp -s "$new/$name" "$unix_target/$name" || fail "$name is not the 6.1.0 file"
  done < <(cd "$new" && find . -type f | sed 's|^\./||')
  [ ! -e "$unix_target/old.txt" ] || fail "the file 6.1.0 no longer ships was kept"
  [ -z "$(find "$unix_target" -name '*.delta-new')" ] || fail "staged files left: $(find "$unix_target" -name '*.delta-new')"
  grep -q '"version": *"6.1.0"' "$unix_target/.velmor-install-receipt.json" || fail "the receipt is not 6.1.0's"
  wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *6\.1\.0' ||
    fail "the update did not register 6.1.0"
}
full_package_lines() { grep -c 'delta update not used, taking the full package: ' "$log" || true; }

# 1. Through the delta: the server is asked for the delta alone.
install_old
start_updater
finish_updater
[ "$(artifacts)" = "/from-6.0.2.delta" ] || fail "the artifacts requested were: $(artifacts | tr '\n' ' ')"
grep -qF "delta update from 6.0.2: " "$log" || fail "the log does not name the delta"
grep -qF "delta update: 202 files replaced" "$log" || fail "the delta did not replace its files: $(grep 'delta update' "$log")"
[ "$(full_package_lines)" -eq 0 ] || fail "the full package was taken: $(grep 'taking the full package' "$log")"
exactly_new
echo "delta update: only the delta was downloaded, and the installation is exactly 6.1.0"

# 2. A base file the delta patches, damaged: one line says why, and the full
# package follows in the same run.
install_old
printf 'X' | dd of="$unix_target/data/big.bin" bs=1 seek=100 conv=notrunc 2>/dev/null
start_updater
finish_updater
grep -qF "delta update not used, taking the full package: base file data/big.bin differs from the one the delta was made against" "$log" ||
  fail "the fallback's reason is not the damaged base: $(grep 'taking the full package' "$log")"
[ "$(full_package_lines)" -eq 1 ] || fail "not one line for the fallback"
[ "$(artifacts | tr '\n' ' ')" = "/from-6.0.2.delta /velmor-6.1.0.tar.zst " ] ||
  fail "the artifacts requested were: $(artifacts | tr '\n' ' ')"
! grep -qF "interactive installation worker failed" "$log" || fail "the user saw a failure"
exactly_new
echo "delta update: a damaged base file gave way to the full package in the same run, which ended at 6.1.0"

# 3. Killed while the staged files replace their targets: each file is the old
# one or the new one. The next run ends exactly at 6.1.0.
# where_killed: "mixed" when some targets are new and some old; "old" or
# "new" when the kill came before or after every rename.
where_killed() {
  python3 - "$old" "$new" "$unix_target" <<'PY'
import os, sys
old, new, target = sys.argv[1:4]
def files(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs}
def read(p):
    try:
        return open(p, "rb").read()
    except OSError:
        return None
states = set()
for name in sorted(files(old) | files(new)):
    have = read(os.path.join(target, name))
    was, now = read(os.path.join(old, name)), read(os.path.join(new, name))
    if have is not None and have == now and have != was:
        states.add("new")
    elif have == was and have != now:
        states.add("old")
    elif have != was and have != now:
        print("half: " + name)
        sys.exit(0)
print("mixed" if states == {"new", "old"} else (states.pop() if states else "old"))
PY
}
landed=
for _ in 1 2 3 4 5 6; do
  install_old
  start_updater
  python3 "$here/kill_at.py" "$log" "$pid" 0 "files staged beside their targets, replacing them" >/dev/null
  wait_setup "$pid" || true
  where=$(where_killed)
  case $where in
    half:*) fail "a file was left half written: ${where#half: }" ;;
    mixed) landed=1 && break ;;
  esac
done
[ -n "$landed" ] || fail "no kill landed among the renames"
start_updater
finish_updater
grep -qF "delta update not used, taking the full package: " "$log" || fail "the mixed installation took the delta"
exactly_new
echo "delta update: killed among the renames, every file old or new; the next run ended exactly at 6.1.0"

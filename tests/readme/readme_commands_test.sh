#!/usr/bin/env bash
# The README's commands, run as a reader would: the one-time setup in a
# directory of its own, then the release steps and the unattended examples
# (under Wine) in another that holds the sample client, the test
# deployment's stub as Setup.exe and that deployment's key as
# publisher.key, because that stub trusts no other key.
# usage: readme_commands_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
readme_dir=$(cd "$(dirname "$0")" && pwd)
readme=$readme_dir/../../README.md
# shellcheck source=tests/e2e/lib.sh
source "$readme_dir/../e2e/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"

# The packer by the name the README uses.
mkdir -p "$work/bin"
ln -s "$(realpath "$pack")" "$work/bin/installer-pack"
export PATH="$work/bin:$PATH"

# run_block LABEL DIRECTORY: the README's blocks marked "run: LABEL", as one
# script that stops at the first failing command.
run_block() {
  python3 "$readme_dir/readme_blocks.py" run "$readme" "$1" >"$work/$1.sh"
  (cd "$2" && bash -euo pipefail "$work/$1.sh") >"$work/$1.out" 2>&1 ||
    { cat "$work/$1.out" >&2; fail "the README's '$1' commands failed"; }
}

mkdir -p "$work/keys"
run_block keys "$work/keys"
for f in publisher.key publisher-public.pem; do
  [ -s "$work/keys/$f" ] || fail "the one-time setup made no $f"
done

release=$work/release
mkdir -p "$release/client-build/data" "$release/client-build/tarnix"
make_payload "$release/client-build" "$client"
cp "$client" "$release/client-build/Uninstall.exe"
cp "$release/client-build/default/app.ico" "$release/client-build/tarnix/app.ico"
cp "$release/client-build/default/app.ico" "$release/client-build/Unsetup.ico"
printf 'language=zh-CN\n' >"$release/client-build/data/settings.ini"
cp "$setup" "$release/Setup.exe"
cp "$(test_publisher_key)" "$release/publisher.key"
cp "$(dirname "$(test_publisher_key)")/publisher-keys.pem" "$release/publisher-keys.pem"
# The code-signing certificate a publisher buys, made here for the run.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$release/codesign.key" -out "$release/codesign.pem" -days 2 \
  -subj "/CN=Velmor README test" >/dev/null 2>&1
run_block release "$release"
for f in Velmor-6.1.0-signed.exe velmor-6.1.0.tar.zst policy.json update-policy.json check/velmor.exe; do
  [ -s "$release/$f" ] || fail "the release steps left no $f"
done
grep -q '"version": "6.1.0"' "$release/update-policy.json" || fail "update-policy.json publishes no 6.1.0"

# The unattended examples, from the directory that holds the full installer.
# The Windows tests share one prefix: the client the first example starts,
# the desktop shell that started it (which would start the next test's
# client with this test's environment) and the registered installation go
# with this test.
keep_desktop_shell "$client"
at_exit 'wine taskkill /f /im velmor.exe >/dev/null 2>&1'
at_exit "wine reg delete 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor' /f >/dev/null 2>&1"
at_exit "rm -rf \"\$(winepath -u 'C:\\Apps\\Velmor')\" \"\$(winepath -u 'C:\\Program Files\\Velmor')\""
at_exit 'wineserver -k >/dev/null 2>&1'
python3 "$readme_dir/readme_blocks.py" run "$readme" windows | sed 's/$/\r/' >"$release/examples.bat"
(cd "$release" && wine cmd /c examples.bat) >"$work/examples.out" 2>&1 || true
tr -d '\r' <"$work/examples.out" >"$work/examples.txt"
starts=$(grep -c '^start /wait' "$release/examples.bat" || true)
[ "$starts" -gt 0 ] || fail "the README's examples start no installer"
[ "$(grep -c '^exit code 0$' "$work/examples.txt" || true)" -eq "$starts" ] ||
  { cat "$work/examples.txt" >&2; fail "not every example exited with code 0"; }
grep -q 'DisplayVersion *REG_SZ *6\.1\.0' "$work/examples.txt" || fail "the detection example does not show 6.1.0"
[ -f "$(winepath -u 'C:\Apps\Velmor')/velmor.exe" ] || fail "the --install-dir example did not install there"
echo "README: the one-time setup, the release steps and the unattended examples ran as shown"

#!/usr/bin/env bash
# The test deployment's Setup.exe without payload, under Wine, against the
# project's own servers in a private network namespace: the online installer
# with a published (signed) full installer and with an update package, a
# first download refused by the server, a release whose version differs from
# the policy, policies refused by their signature or by the version floor
# (the version the Uninstall key records), a stored file replaced after its
# verification, the updater placed in an installation, refusing to go back
# whatever its receipt says, and the stub that stays the online installer:
# beside a planted client and receipt in a folder that is not the registered
# installation, or in it while its client has a second name.
# usage: online_installer_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe PAGE-REGIONS TEST-PKI-DIR
set -euo pipefail
pack=$1 setup=$2 client=$3 page_regions=$4 pki=$5
# The network namespace first, then a prefix and a wineserver started inside
# it: Wine's sockets are the wineserver's.
if [ "${VELMOR_TEST_NET_INSIDE:-}" != 1 ]; then
  unset VELMOR_WINE_READY VELMOR_WINE_PREFIX
  export VELMOR_TEST_PKI=$pki
  exec bash "$(dirname "$0")/../fixtures/net/in_test_network.sh" bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack" "$page_regions"
e2e_begin "$0" "$@"
net=${VELMOR_TEST_NET_DIR:?not inside the test network}

title='维尔莫安装程序'
log=$(installer_log)
downloads=$(dirname "$log")
at_exit 'wine taskkill /f /im velmor.exe >/dev/null 2>&1'
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/trace.txt")
keep_desktop_shell "$client"

# The published client: the fixture, a data file and a Chinese name.
published="$work/payload"
make_payload "$published" "$client"
mkdir -p "$published/data"
head -c 300000 /dev/urandom >"$published/data/资源.bin"

# A full installer of version 6.1.0, signed like a release: its payload by
# the publisher's key, then the file by Authenticode.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.pem" -days 2 \
  -subj "/CN=Velmor Test Publisher" >/dev/null 2>&1
pack_installer "$pack" "$setup" "$published" "$work/unsigned.exe" 6.1.0
osslsigncode sign -certs "$work/sign.pem" -key "$work/sign.key" -in "$work/unsigned.exe" \
  -out "$net/files/Velmor-6.1.0.exe" >/dev/null
"$pack" update-package --payload "$published" --version 6.1.0 --level 3 -o "$net/files/velmor-6.1.0.tar.zst" >/dev/null

# publish FILE [QUERY [VERSION [KEY]]]: the update API answers with the
# policy of files/FILE, fetched with QUERY, announcing VERSION (6.1.0), signed
# with KEY (the test deployment's publisher key; "none": unsigned).
publish() {
  local file=$1 query=${2:-} version=${3:-6.1.0} key=${4:-$net/publisher.key}
  local signing=(--signing-key "$key" --expires 30d)
  [ "$key" != none ] || signing=()
  "$pack" policy "$net/files/$file" --version "$version" --url "https://cdn.velmor.test/$file${query:+?$query}" \
    "${signing[@]}" -o "$work/policy.json" >/dev/null
  serve_policy "$work/policy.json"
}
refuse() { echo '{"status": 503, "body": "busy"}' >"$net/policy.json"; }

stored_files() { find "$downloads" -maxdepth 1 -type f ! -name 'installer.log*' -printf '%f\n' | sort; }
same_tree() {
  local installed=$1 name
  while IFS= read -r name; do
    cmp -s "$published/$name" "$installed/$name" || fail "$name is not the published file"
  done < <(cd "$published" && find . -type f | sed 's|^\./||')
}
# start_online TARGET [ARGS...]: the stub in its own Downloads folder.
start_online() {
  local target=$1
  shift
  rm -f "$log" "$work/trace.txt" "$net/requests.log"
  mkdir -p "$work/Downloads"
  cp "$setup" "$work/Downloads/Setup.exe"
  wine "$work/Downloads/Setup.exe" --install-dir "$target" "$@" >>"$work/setup.out" 2>&1 &
  pid=$!
  window=$(find_window "$title") || fail "no setup window"
}
agree_and_install() {
  click_region "$window" setup welcome consent
  click_region "$window" setup welcome primary-button
}
# The complete page's button starts the client and closes the window.
start_client_and_close() {
  wait_for_log "install completed"
  sleep 1
  click_region "$window" setup complete primary-button
  wait_setup "$pid"
  [ "$exit_code" -eq 0 ] || fail "the online installer exited with $exit_code"
  wait_for 50 test -s "$work/trace.txt" || fail "the installed client was not started"
  wine taskkill /f /im velmor.exe >/dev/null 2>&1 || true
}

# 1. A signed full installer, held by the server after its first bytes until
# the install has been pressed and waits for it; the stored file goes after
# the install. A file planted where the download directory goes is moved
# aside first.
rm -f "$net/release"
publish Velmor-6.1.0.exe 'hold=65536'
target='C:\Velmor-online'
rm -rf "$downloads"
printf 'planted' >"$downloads"
start_online "$target" --silent
wait_for_log "ignored installer argument: --silent (online installer is interactive)"
wait_for_log "online installer started"
wait_for 100 grep -q '"server": "artifacts"' "$net/requests.log" || fail "the download did not start"
agree_and_install
wait_for_log "install waits for the download"
! grep -q "installer download verified" "$log" || fail "the held download was verified before its release"
touch "$net/release"
start_client_and_close
rm -f "$net/release"
same_tree "$(winepath -u "$target")"
[ -z "$(stored_files)" ] || fail "stored download left behind: $(stored_files)"
grep -q 'mode=install' "$net/requests.log" || fail "the policy request was not in install mode"
grep -q ' set aside: it is not a directory$' "$log" || fail "log lacks why the planted file was set aside"
[ "$(cat "$downloads.untrusted")" = planted ] || fail "the planted file was not kept aside whole"
rm -f "$downloads.untrusted"
echo "online installer: set a planted file aside, waited for the signed full installer, installed it, started the client, deleted the download"

# 2. An update package, downloaded before install is pressed; the stored file
# is then replaced by another package at its path: what gets installed is
# what was verified.
publish velmor-6.1.0.tar.zst
target='C:\Velmor-package'
start_online "$target"
wait_for_log "installer download verified"
sleep 1
stored=$(stored_files)
[ -n "$stored" ] || fail "no stored download"
mkdir -p "$work/evil"
printf 'not the release' >"$work/evil/velmor.exe"
"$pack" update-package --payload "$work/evil" --version 6.1.0 --level 3 -o "$work/evil.tar.zst" >/dev/null
mv -f "$work/evil.tar.zst" "$downloads/$stored"
agree_and_install
start_client_and_close
same_tree "$(winepath -u "$target")"
echo "online installer: the update package installed from the verified file, not the one put at its path"

# 3. The server refuses the first policy request while the welcome page is
# shown: nothing is reported; install starts a new download that succeeds.
refuse
target='C:\Velmor-retry'
start_online "$target"
wait_for_log "online installer download failed:"
sleep 1
! find_window '维尔莫安装失败详情' >/dev/null 2>&1 || fail "a download failure was reported before install was pressed"
publish velmor-6.1.0.tar.zst
agree_and_install
start_client_and_close
[ "$(grep -c '"server": "api"' "$net/requests.log")" -ge 2 ] || fail "install did not start a new download"
same_tree "$(winepath -u "$target")"
echo "online installer: a refused first download is retried when install is pressed"

# 4. The policy announces 6.1.1 for a 6.1.0 package, signed by the publisher:
# the failure report, back on the custom page, and nothing installed or kept.
# installer-pack refuses to write it, so it is written and signed here, as
# the README's offline signing does.
forge_version() {
  local file=$1 version=$2 expires url=https://cdn.velmor.test/$1
  expires=$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)
  "$pack" policy "$net/files/$file" --url "$url" --expires "$expires" --print-statement |
    sed "s/^version=.*/version=$version/" >"$work/forged-statement.txt"
  "$pack" policy "$net/files/$file" --url "$url" -o "$work/unsigned-policy.json" >/dev/null
  python3 - "$work/unsigned-policy.json" "$version" "$("$pack" keyid "$net/publisher.key")" \
    "$(openssl pkeyutl -sign -rawin -inkey "$net/publisher.key" -in "$work/forged-statement.txt" | base64 -w0)" \
    "$expires" "$work/policy.json" <<'PY'
import json, sys
policy, version, key_id, signature, expires, out = sys.argv[1:]
document = json.load(open(policy))
document["release"]["version"] = version
document["signatures"] = [{"keyId": key_id, "signature": signature, "expires": expires}]
json.dump(document, open(out, "w"), indent=2)
PY
  serve_policy "$work/policy.json"
}
forge_version velmor-6.1.0.tar.zst 6.1.1
target='C:\Velmor-mismatch'
start_online "$target"
agree_and_install
dialog=$(find_window '维尔莫安装失败详情') || fail "no download failure report"
grep -qF "online installer download failed: downloaded installer version differs from the update policy" "$log" ||
  fail "the failure is not the version difference"
click_only_button "$dialog"
sleep 1
[ ! -e "$(winepath -u "$target")/velmor.exe" ] || fail "a release of another version was installed"
[ -z "$(stored_files)" ] || fail "the refused download was kept: $(stored_files)"
click_region "$window" setup custom close
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "closing after the failure exited with $exit_code"
echo "online installer: a release whose version differs from the policy is refused and reported"

# expect_refused EXPECTED: the policy published now is refused before any
# download with EXPECTED and the failure report; nothing is installed.
expect_refused() {
  local expected=$1 target='C:\Velmor-refused'
  start_online "$target"
  agree_and_install
  dialog=$(find_window '维尔莫安装失败详情') || fail "no report of the refused policy ($expected)"
  grep -qF "online installer download failed: $expected" "$log" ||
    fail "the failure is not '$expected': $(grep -F 'online installer download failed' "$log")"
  ! grep -q '"server": "artifacts"' "$net/requests.log" || fail "the artifact was requested under a refused policy"
  click_only_button "$dialog"
  sleep 1
  [ ! -e "$(winepath -u "$target")/velmor.exe" ] || fail "a release under a refused policy was installed"
  click_region "$window" setup custom close
  wait_setup "$pid"
  [ "$exit_code" -eq 0 ] || fail "closing after the refused policy exited with $exit_code"
}

# 4b. The same release published without the publisher's signature, then
# signed by a key this build does not hold: refused before any download,
# with the failure report.
"$pack" keygen -o "$work/stranger.key" >/dev/null
publish velmor-6.1.0.tar.zst '' 6.1.0 none
expect_refused "update policy signature is missing"
publish velmor-6.1.0.tar.zst '' 6.1.0 "$work/stranger.key"
expect_refused "update policy signature is invalid"
echo "online installer: an unsigned policy and one signed by an unknown key are refused and reported"

# 4c. The version floor: the installs above registered 6.1.0, each in another
# folder. The older 6.0.2, published and signed as it once was, is not
# installed anew (going back takes a full installer); nor is anything while
# the key's version is not a version number, which counts as no 0.0.0.
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor'
set_registered() { wine reg add "$uninstall_key" /v DisplayVersion /d "$1" /f >/dev/null 2>&1 || fail "reg add failed"; }
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *6\.1\.0' ||
  fail "the installs did not register 6.1.0"
"$pack" update-package --payload "$published" --version 6.0.2 --level 3 -o "$net/files/velmor-6.0.2.tar.zst" >/dev/null
publish velmor-6.0.2.tar.zst '' 6.0.2
expect_refused "update policy offers an older release than the installed one"
set_registered 6.1.0-beta
publish velmor-6.1.0.tar.zst
expect_refused "registered client version is not a version number: 6.1.0-beta"
set_registered 6.1.0
echo "online installer: a signed older release and a malformed registered version are refused and reported"

# 5. The updater: an installation of 6.0.2 without a desktop shortcut, the
# stub placed in it with replaced images beside it. It announces 6.0.2,
# installs 6.1.0 unattended, starts the client and exits 0.
old="$work/old"
make_payload "$old" "$client"
printf 'old' >"$old/old.txt"
pack_installer "$pack" "$setup" "$old" "$work/Velmor-6.0.2.exe" 6.0.2
target='C:\Velmor-update'
unix_target=$(winepath -u "$target")
wine "$work/Velmor-6.0.2.exe" --silent --no-launch --no-desktop-shortcut --install-dir "$target" \
  >>"$work/setup.out" 2>&1 || fail "the 6.0.2 installation failed"
desktop=$(winepath -u 'C:\users\Public\Desktop')
[ ! -e "$desktop/维尔莫.lnk" ] || fail "the installation made a desktop shortcut"
updater="$unix_target/VelmorUpdate.exe"
cp "$setup" "$updater"
for leftover in VelmorUpdate.exe.4242.old VelmorUpdate.exe.old VelmorUpdate.exe.12a4.old; do
  printf 'old image' >"$unix_target/$leftover"
done
publish Velmor-6.1.0.exe

run_updater() {
  rm -f "$log" "$work/trace.txt" "$net/requests.log"
  set +e
  timeout 180 wine "$target\\VelmorUpdate.exe" "$@" >>"$work/setup.out" 2>&1
  exit_code=$?
  set -e
  [ "$exit_code" -eq 0 ] || { cat "$log" >&2; fail "the updater exited with $exit_code"; }
  wait_for 50 test -s "$work/trace.txt" || fail "the updater did not start the client again"
  wine taskkill /f /im velmor.exe >/dev/null 2>&1 || true
}
announced() {
  python3 - "$net/requests.log" "$1" <<'PY' || fail "the policy request did not announce $1 in update mode"
import json, sys
version = sys.argv[2]
for line in open(sys.argv[1]):
    request = json.loads(line)
    if request["server"] != "api":
        continue
    agent = request["headers"].get("user-agent", "")
    if "mode=update" in request["path"] and "version=" + version in request["path"] and agent.endswith("/" + version):
        sys.exit(0)
sys.exit(1)
PY
}

run_updater --silent
announced 6.0.2
grep -qF "removed replaced updater image: $target\\VelmorUpdate.exe.4242.old" "$log" ||
  fail "the replaced image's removal was not logged"
[ ! -e "$unix_target/VelmorUpdate.exe.4242.old" ] || fail "the replaced image was kept"
[ -e "$unix_target/VelmorUpdate.exe.old" ] && [ -e "$unix_target/VelmorUpdate.exe.12a4.old" ] ||
  fail "a file that is not a replaced image was deleted"
grep -qF "ignored installer argument: --silent (in-place update)" "$log" || fail "--silent was not noted"
grep -qF "in-place update started: directory=$target, installed version=6.0.2, desktop shortcut=None" "$log" ||
  fail "no start line"
same_tree "$unix_target"
[ ! -e "$unix_target/old.txt" ] || fail "the old release's file was kept"
[ ! -e "$desktop/维尔莫.lnk" ] || fail "the update made a desktop shortcut the installation declined"
echo "updater: announced 6.0.2, installed 6.1.0 unattended, restarted the client, left the desktop alone"

# An unreadable receipt announces 0.0.0, and the update repairs.
printf '{broken' >"$unix_target/.velmor-install-receipt.json"
run_updater
announced 0.0.0
grep -qF "installed version unavailable: " "$log" || fail "the unreadable receipt was not logged"
same_tree "$unix_target"
echo "updater: an unreadable receipt announces 0.0.0 and the update repairs the installation"

# The older 6.0.2 signed again and the receipt (a file in the installation)
# broken again, so that it announces 0.0.0: the floor is still the
# registered 6.1.0. The updater reports the refusal, closes and leaves the
# installation as it was.
publish velmor-6.0.2.tar.zst '' 6.0.2
receipt="$unix_target/.velmor-install-receipt.json"
cp "$receipt" "$work/receipt.json"
printf '{broken' >"$receipt"
rm -f "$log" "$work/trace.txt" "$net/requests.log"
wine "$target\\VelmorUpdate.exe" >>"$work/setup.out" 2>&1 &
pid=$!
dialog=$(find_window '维尔莫安装失败详情') || fail "the updater did not report the older release"
grep -qF "online installer download failed: update policy offers an older release than the installed one" "$log" ||
  fail "the updater's failure is not the older release: $(grep -F 'download failed' "$log")"
announced 0.0.0
! grep -q '"server": "artifacts"' "$net/requests.log" || fail "the updater requested the older release"
click_only_button "$dialog"
wait_setup "$pid"
[ "$exit_code" -eq 0 ] || fail "the refused update exited with $exit_code"
[ ! -s "$work/trace.txt" ] || fail "the refused update started the client"
same_tree "$unix_target"
cp "$work/receipt.json" "$receipt"
publish Velmor-6.1.0.exe
echo "updater: a signed older release is refused by the registered version, whatever the receipt announces"

# 6. The stub beside a planted client and a copy of the installation's own
# receipt, in a folder that is not the registered installation: the online
# installer's window asking for consent, not an unattended update of that
# folder. Then the stub in the registered installation whose client has a
# second name elsewhere: the online installer too.
# expect_online STUB REASON: STUB (a Windows path) shows the online
# installer, whose log names REASON as why it is not the update.
expect_online() {
  local stub=$1 reason=$2
  rm -f "$log" "$work/trace.txt" "$net/requests.log"
  wine "$stub" >>"$work/setup.out" 2>&1 &
  pid=$!
  window=$(find_window "$title") || fail "no setup window"
  wait_for_log "online installer started"
  grep -F "in-place update not chosen: " "$log" | grep -qF "$reason" ||
    fail "the log does not say '$reason': $(grep -F 'in-place update not chosen: ' "$log")"
  ! grep -qF "in-place update started" "$log" || fail "$stub ran the update"
  wait_for 100 grep -q 'mode=install' "$net/requests.log" || fail "the policy request was not in install mode"
  ! grep -q 'mode=update' "$net/requests.log" || fail "$stub announced an update"
  sleep 1
  click_region "$window" setup welcome close
  wait_setup "$pid"
  [ "$exit_code" -eq 0 ] || fail "closing the online installer exited with $exit_code"
  [ ! -s "$work/trace.txt" ] || fail "a client was started"
}
planted="$work/Planted"
mkdir -p "$planted"
cp "$setup" "$planted/Setup.exe"
cp "$client" "$planted/velmor.exe"
cp "$unix_target/.velmor-install-receipt.json" "$planted/"
expect_online "$(windows_path "$planted/Setup.exe")" " is not the registered installation $target"
cmp -s "$planted/velmor.exe" "$client" || fail "the planted client was replaced"
echo "online installer: the stub beside planted files outside the registered installation stays the online installer"

second_name="$(dirname "$unix_target")/velmor-second-name.exe"
ln "$unix_target/velmor.exe" "$second_name"
expect_online "$target\\VelmorUpdate.exe" "velmor.exe has 2 links"
rm "$second_name"
echo "online installer: a client with a second name makes no update of the registered installation"

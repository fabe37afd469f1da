#!/usr/bin/env bash
# Run by scripts/demo --online inside the test network and scripts/with-wine:
# publishes the sample client in WORK-DIRECTORY/payload, installs it with the
# test deployment's stub (its buttons clicked where the renderer puts them),
# then updates it with the same stub placed in the installation.
# usage: demo_online_run.sh INSTALLER-PACK SETUP.exe WORK-DIRECTORY PAGE-REGIONS
set -euo pipefail
pack=$1 setup=$2 work=$3 page_regions=$4
net=${VELMOR_TEST_NET_DIR:?run by scripts/demo --online}
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../../tests/e2e/lib.sh"
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/client-trace.txt")
log=$(installer_log)
target='C:\Program Files\Velmor'
unix_target=$(winepath -u "$target")

# The release engineer's side: pack, sign, write the policy, upload.
publish() {
  local file=$1 version=$2
  "$pack" policy "$net/files/$file" --version "$version" --url "https://cdn.velmor.test/$file" \
    --signing-key "$net/publisher.key" --expires 30d -o "$work/policy.json"
  serve_policy "$work/policy.json"
}
echo "== publishing 6.1.0 as a signed full installer"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.pem" -days 2 \
  -subj "/CN=Velmor Demo Publisher" >/dev/null 2>&1
"$pack" bundle --stub "$setup" --payload "$work/payload" --version 6.1.0 --signing-key "$net/publisher.key" \
  -o "$work/Velmor-6.1.0-unsigned.exe"
osslsigncode sign -certs "$work/sign.pem" -key "$work/sign.key" -in "$work/Velmor-6.1.0-unsigned.exe" \
  -out "$net/files/Velmor-6.1.0.exe" >/dev/null
publish Velmor-6.1.0.exe 6.1.0

show_log() {
  echo "== the log's download and install lines"
  grep -E "online|in-place|policy|DoH|release|download|updater|installed version|install completed|launched" "$log" |
    sed 's/^/  /' || true
}

echo
echo "== running the stub (Setup.exe without payload) and pressing install"
mkdir -p "$work/Downloads"
cp "$setup" "$work/Downloads/Setup.exe"
rm -f "$log"
wine "$work/Downloads/Setup.exe" --install-dir "$target" >"$work/online.out" 2>&1 &
pid=$!
window=$(find_window '维尔莫安装程序') || fail "no setup window"
click_region "$window" setup welcome consent
click_region "$window" setup welcome primary-button
wait_for 600 grep -q "install completed" "$log" || {
  show_log
  fail "the online install did not complete"
}
sleep 1
click_region "$window" setup complete primary-button
set +e
wait "$pid"
echo "exit code: $?"
set -e
show_log
echo
echo "== installed files in $target"
(cd "$unix_target" && find . -type f | sort | sed 's|^\./|  |')
wine taskkill /f /im velmor.exe >/dev/null 2>&1 || true

echo
echo "== publishing 6.1.1 as an update package; the stub placed in the installation is its updater"
printf '6.1.1\n' >"$work/payload/data/release.txt"
"$pack" update-package --payload "$work/payload" --version 6.1.1 -o "$net/files/velmor-6.1.1.tar.zst"
publish velmor-6.1.1.tar.zst 6.1.1
cp "$setup" "$unix_target/VelmorUpdate.exe"
rm -f "$log"
set +e
wine "$target\\VelmorUpdate.exe" >"$work/update.out" 2>&1
echo "updater exit code: $?"
set -e
show_log
echo
echo "== the policy requests the servers saw"
python3 - "$net/requests.log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["server"] == "api":
        print(f"  GET {r['path']}\n      User-Agent: {r['headers'].get('user-agent', '')}")
PY
echo
echo "== installed version: $(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["manifest"]["version"])' \
  "$unix_target/.velmor-install-receipt.json")"
wine taskkill /f /im velmor.exe >/dev/null 2>&1 || true

#!/usr/bin/env bash
# download_bench.sh WORK SIZE_MIB: the download benchmark, run by
# scripts/bench inside the test network. Publishes an update package of
# SIZE_MIB random bytes on the local artifact host, then times the download
# operation (hashing, storing, verifying) against curl fetching the same file
# from the same server into a file beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
size=$2
pack=$root/build/native/tools/installer-pack/installer-pack
net=${VELMOR_TEST_NET_DIR:?run inside tests/fixtures/net/in_test_network.sh}
mkdir -p "$work"

# The version in its name: a package the packer once wrote as 1.0.0 is not taken.
package=$work/download-$size-6.1.0.tar.zst
if [ ! -f "$package" ]; then
  rm -rf "$work/download-payload"
  mkdir -p "$work/download-payload"
  head -c $((size * 1048576)) /dev/urandom >"$work/download-payload/velmor.exe"
  "$pack" update-package --payload "$work/download-payload" --version 6.1.0 --level 1 -o "$package.tmp" >/dev/null
  mv "$package.tmp" "$package"
  rm -rf "$work/download-payload"
fi
ln -sf "$package" "$net/files/Setup.tar.zst"
"$pack" policy "$package" --version 6.1.0 --url https://cdn.velmor.test/Setup.tar.zst \
  --signing-key "$net/publisher.key" --expires 30d -o "$work/policy.json" >/dev/null
python3 - "$work/policy.json" "$net/policy.json" <<'PY'
import json, sys
json.dump({"status": 200, "body": open(sys.argv[1]).read()}, open(sys.argv[2], "w"))
PY

curl_time() {
  curl -sS --cacert "$net/root.pem" -o "$work/curl-copy" -w '%{time_total}\n' https://cdn.velmor.test/Setup.tar.zst
}
# The Python server's speed varies from run to run: three alternating
# rounds, the best of each side.
curl_time >/dev/null  # warm the page cache and the server
best_ours='' best_theirs=''
for _ in 1 2 3; do
  rm -rf "$work/download-dir"
  report=$("$root/build/native/bench/download_bench" "$work/download-dir")
  echo "$report" | head -n 1
  ours=$(echo "$report" | tail -n 1)
  theirs=$(curl_time)
  echo "curl: $theirs s for the same file"
  best_ours=$(python3 -c "import sys; print(min(float(x) for x in sys.argv[1:] if x))" "$ours" "$best_ours")
  best_theirs=$(python3 -c "import sys; print(min(float(x) for x in sys.argv[1:] if x))" "$theirs" "$best_theirs")
done
python3 -c "import sys; o, t = float(sys.argv[1]), float(sys.argv[2]); print(f'best of three: {o:.2f} s against curl {t:.2f} s, throughput {t / o:.2f} x curl (aim >= 0.9)')" "$best_ours" "$best_theirs"
rm -rf "$work/download-dir" "$work/curl-copy"

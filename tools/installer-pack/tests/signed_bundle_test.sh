#!/usr/bin/env bash
# A full installer signed after packing keeps its footer and its payload
# signature readable and its digest valid: the certificate table follows
# the footer. Bytes appended
# after the signature are not taken for a bundle.
# usage: signed_bundle_test.sh INSTALLER-PACK.exe SETUP.exe WINE-EXEC
set -euo pipefail
pack=$1 stub=$2 run=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p payload/bin
echo "client" >payload/velmor.exe
head -c 200000 /dev/urandom >payload/bin/data.bin

openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Velmor Test Signing" -days 2 \
  -keyout key.pem -out cert.pem >/dev/null 2>&1

"$run" "$pack" keygen -o publisher.key >keygen.txt
key_id=$(sed -n 's/.*id \([0-9a-f]\{16\}\).*/\1/p' keygen.txt)
"$run" "$pack" bundle --stub "$stub" --payload payload --version 6.0.2 --level 3 --signing-key publisher.key \
  -o packed.exe >/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Velmor Setup" -in packed.exe -out signed.exe >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
"$run" "$pack" inspect signed.exe --extract-to out >inspect.txt 2>&1 || { cat inspect.txt >&2; fail "signed installer does not inspect"; }
grep -q '^kind: full installer' inspect.txt || fail "no bundle found in the signed installer"
grep -q '^digest: verified' inspect.txt || fail "digest not verified in the signed installer"
grep -q "^signatures: version 6.0.2, key $key_id" inspect.txt || { cat inspect.txt >&2; fail "the payload signature is not found before the certificate table"; }
cmp -s out/bin/data.bin payload/bin/data.bin || fail "extracted file differs"
[ "$(stat -c %s signed.exe)" -gt "$(stat -c %s packed.exe)" ] || fail "signing added no certificate table"

# Signing an already signed file moves nothing: the footer is still found.
osslsigncode verify -CAfile cert.pem -in signed.exe >/dev/null 2>&1 || fail "osslsigncode does not verify the signature"

# A footer placed after the certificate table is not found.
cp signed.exe late.exe
tail -c 64 packed.exe >>late.exe
if "$run" "$pack" inspect late.exe >late.txt 2>&1 && grep -q '^kind: full installer' late.txt; then
  fail "a footer after the certificate table was taken for a bundle"
fi
echo "signed bundle: ok"

#!/usr/bin/env bash
# Makes the primary DoH server's certificate: self-signed, ECDSA P-256, not a
# CA, key usage digital signature, extended key usage server authentication,
# the server's IPv4 address as common name and as IP subject alternative
# name, valid for ten years. The certificate goes to OUT.pem; the key to
# KEY (for the server) or, without KEY, nowhere: it never enters the tree.
# usage: make_doh_certificate.sh ADDRESS OUT.pem [KEY]
set -euo pipefail
address=$1 out=$2 key=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=deploy/full_width_signature.sh
source "$(dirname "$0")/full_width_signature.sh"
openssl ecparam -name prime256v1 -genkey -noout -out "$scratch/key.pem" 2>/dev/null
while :; do
  openssl req -new -x509 -key "$scratch/key.pem" -out "$out" -days 3650 -subj "/CN=$address" \
    -addext basicConstraints=critical,CA:FALSE -addext keyUsage=critical,digitalSignature \
    -addext extendedKeyUsage=serverAuth -addext "subjectAltName=IP:$address" 2>/dev/null
  full_width_signature "$out" && break
done
if [ -n "$key" ]; then cp "$scratch/key.pem" "$key"; fi

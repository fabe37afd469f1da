#!/usr/bin/env bash
# The test deployment's trust, made at build time (never kept in the tree):
#   root.pem, root.key          the test root CA, the one built-in trust anchor
#   doh-self.pem, doh-self.key  the primary DoH server's pinned certificate
#                               for 192.0.0.53, the test servers' address
#   publisher.key               the release signing key (what installer-pack
#                               keygen writes)
#   publisher-keys.pem          its public key, the built-in publisher key
# usage: make_test_pki.sh DIR
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
# shellcheck source=deploy/full_width_signature.sh
source "$here/../full_width_signature.sh"
openssl ecparam -name prime256v1 -genkey -noout -out "$dir/root.key" 2>/dev/null
while :; do
  openssl req -new -x509 -key "$dir/root.key" -out "$dir/root.pem" -days 3650 -subj "/CN=Velmor Test Root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  full_width_signature "$dir/root.pem" && break
done
bash "$here/../make_doh_certificate.sh" 192.0.0.53 "$dir/doh-self.pem" "$dir/doh-self.key"
# The publisher's release signing key and the key list built into the test
# deployment.
openssl genpkey -algorithm ed25519 -out "$dir/publisher.key" 2>/dev/null
openssl pkey -in "$dir/publisher.key" -pubout -out "$dir/publisher-keys.pem"

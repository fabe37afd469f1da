# shellcheck shell=bash
# full_width_signature CERT.pem: whether the certificate's ECDSA P-256
# signature has r and s of the curve's full 32 bytes. Wine's crypt32 rejects
# a valid signature whose r or s is shorter (about one in 128); Windows and
# OpenSSL accept both. The scripts that make certificates sign again until
# this holds, so that a certificate verifies under Wine as well.
full_width_signature() {
  local offset values value
  offset=$(openssl asn1parse -in "$1" | awk '/:d=1 / && /BIT STRING/ {split($1, a, ":"); o = a[1]} END {print o}')
  [ -n "$offset" ] || return 1
  values=$(openssl asn1parse -in "$1" -strparse "$offset" | awk -F: '/INTEGER/ {print $NF}')
  [ "$(wc -w <<<"$values")" -eq 2 ] || return 1
  for value in $values; do [ "${#value}" -eq 64 ] || return 1; done
}

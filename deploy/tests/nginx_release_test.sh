#!/usr/bin/env bash
# Debian's nginx serving a release with deploy/nginx/velmor-release.conf,
# inside the test network's private namespace: the two policy endpoints
# answer as installers ask them (query, no-cache), the artifacts and the
# delta they point at come back byte for byte with their types and caching
# headers, and nothing else is served. Only the listening address, the
# certificate and the site's folder are the test's own.
# usage: nginx_release_test.sh INSTALLER-PACK
set -euo pipefail
pack=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "${VELMOR_TEST_NET_INSIDE:-}" != 1 ]; then
  exec bash "$here/../../tests/fixtures/net/in_test_network.sh" bash "$0" "$@"
fi
net=${VELMOR_TEST_NET_DIR:?not inside the test network}
fail() {
  echo "FAIL: $*" >&2
  [ -s "${work:-}/error.log" ] && cat "$work/error.log" >&2
  exit 1
}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || fail "nginx is missing: run scripts/bootstrap"
[ -x "$pack" ] || fail "$pack is missing: build the native preset first"

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

host=releases.example.com
address=192.0.0.30
ip addr add "$address/32" dev lo

# The host's certificate, from the test network's root.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/privkey.pem" 2>/dev/null
openssl req -new -key "$work/privkey.pem" -subj "/CN=$host" -out "$work/host.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' "$host" >"$work/host.ext"
openssl x509 -req -in "$work/host.csr" -CA "$net/root.pem" -CAkey "$net/root.key" -CAcreateserial -days 2 \
  -extfile "$work/host.ext" -out "$work/fullchain.pem" 2>/dev/null

# Two releases, the update package of the newer, the delta between them and
# the policies that publish them.
site=$work/site
mkdir -p "$site/policy" "$site/releases" "$work/old" "$work/new"
head -c 200000 /dev/urandom >"$work/old/velmor.exe"
{ head -c 150000 "$work/old/velmor.exe"; echo fix; tail -c 50000 "$work/old/velmor.exe"; } >"$work/new/velmor.exe"
"$pack" update-package --payload "$work/old" --version 6.0.0 --level 3 -o "$work/velmor-6.0.0.tar.zst" >/dev/null
"$pack" update-package --payload "$work/new" --version 6.1.0 --level 3 -o "$site/releases/velmor-6.1.0.tar.zst" >/dev/null
"$pack" delta --from "$work/velmor-6.0.0.tar.zst" --to "$site/releases/velmor-6.1.0.tar.zst" \
  -o "$site/releases/velmor-6.0.0-to-6.1.0.delta" >/dev/null
head -c 4096 /dev/urandom >"$site/releases/Velmor-6.1.0.exe"
# policy FILE DOCUMENT EXPIRY: the two documents differ by their expiry.
policy() {
  "$pack" policy "$site/releases/$1" --version 6.1.0 --url "https://$host/releases/$1" \
    --signing-key "$net/publisher.key" --expires "$3" -o "$site/policy/$2" >/dev/null
}
policy velmor-6.1.0.tar.zst update.json 30d
policy velmor-6.1.0.tar.zst downloader.json 20d
cmp -s "$site/policy/update.json" "$site/policy/downloader.json" && fail "the two policies are the same"

# The deployed configuration with the test's address, certificate and site.
conf=$work/velmor-release.conf
substitute() {
  local from=$1 to=$2
  grep -qxF -- "$from" "$conf" || fail "deploy/nginx/velmor-release.conf has no line: $from"
  python3 -c 'import sys; p, a, b = sys.argv[1:]; t = open(p).read().split("\n"); open(p, "w").write("\n".join(b if l == a else l for l in t))' \
    "$conf" "$from" "$to"
}
cp "$here/../nginx/velmor-release.conf" "$conf"
substitute '    listen 443 ssl http2;' "    listen $address:443 ssl http2;"
substitute '    listen [::]:443 ssl http2;' ''
substitute '    ssl_certificate /etc/ssl/velmor-release/fullchain.pem;' "    ssl_certificate $work/fullchain.pem;"
substitute '    ssl_certificate_key /etc/ssl/velmor-release/privkey.pem;' "    ssl_certificate_key $work/privkey.pem;"
substitute '    root /srv/velmor-release;' "    root $site;"
mkdir -p "$work/temp"
cat >"$work/nginx.conf" <<CONF
user root;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
    include /etc/nginx/mime.types;
    access_log $work/access.log;
    client_body_temp_path $work/temp;
    include $conf;
}
CONF
"$nginx" -t -q -p "$work" -c "$work/nginx.conf" || fail "nginx refuses the configuration"
"$nginx" -p "$work" -c "$work/nginx.conf" &
server=$!

# get PATH [CURL OPTIONS...]: the answer's body in $work/body, its head in
# $work/head, its status and HTTP version on standard output.
get() {
  local path=$1
  shift
  curl -sS --resolve "$host:443:$address" --cacert "$net/root.pem" -o "$work/body" -D "$work/head" \
    -w '%{http_code} %{http_version}' "$@" "https://$host$path"
}
header() { grep -i "^$1:" "$work/head" | head -1 | cut -d' ' -f2- | tr -d '\r'; }
for _ in $(seq 1 50); do
  get / >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || fail "nginx stopped"
  sleep 0.1
done

installer_query='platform=windows&arch=x64&version=6.0.0&mode=update&_t=1767225600000'
for endpoint in update downloader; do
  answer=$(get "/v1/velmor/$endpoint/policy?$installer_query" -H 'Cache-Control: no-cache' \
    -A 'VelmorInstaller/6.0.2 (Windows NT 10.0.19045; Win64; x64; env=pro; mode=update)')
  [ "$answer" = "200 2" ] || fail "$endpoint policy: $answer"
  cmp -s "$work/body" "$site/policy/$endpoint.json" || fail "$endpoint policy: not the published document"
  [ "$(header content-type)" = application/json ] || fail "$endpoint policy type: $(header content-type)"
  [ "$(header cache-control)" = "public, max-age=60, must-revalidate" ] ||
    fail "$endpoint policy caching: $(header cache-control)"
done

# artifact NAME TYPE: served whole with its type, cached for good.
artifact() {
  local answer
  answer=$(get "/releases/$1")
  [ "$answer" = "200 2" ] || fail "$1: $answer"
  cmp -s "$work/body" "$site/releases/$1" || fail "$1: not the published bytes"
  [ "$(header content-type)" = "$2" ] || fail "$1 type: $(header content-type)"
  [ "$(header cache-control)" = "public, max-age=31536000, immutable" ] || fail "$1 caching: $(header cache-control)"
  [ "$(header x-content-type-options)" = nosniff ] || fail "$1: no nosniff"
}
# The artifact the policy names, at the size and digest it pins.
url=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["release"]["artifact"]["url"])' \
  "$site/policy/update.json")
[ "$url" = "https://$host/releases/velmor-6.1.0.tar.zst" ] || fail "policy names $url"
artifact velmor-6.1.0.tar.zst application/zstd
python3 - "$site/policy/update.json" "$work/body" <<'PY' || fail "the served package is not the one the policy pins"
import hashlib, json, sys
artifact = json.load(open(sys.argv[1]))["release"]["artifact"]
body = open(sys.argv[2], "rb").read()
sys.exit(0 if len(body) == artifact["size"] and hashlib.sha256(body).hexdigest() == artifact["sha256"] else 1)
PY
artifact velmor-6.0.0-to-6.1.0.delta application/octet-stream
artifact Velmor-6.1.0.exe application/vnd.microsoft.portable-executable
# A download that resumes.
[ "$(get /releases/velmor-6.1.0.tar.zst -r 10-19)" = "206 2" ] || fail "no range answer"
[ "$(wc -c <"$work/body")" -eq 10 ] || fail "range answer of $(wc -c <"$work/body") bytes"

# refused PATH STATUS [CURL OPTIONS...]: nothing served, nothing cached.
refused() {
  local path=$1 status=$2 answer
  shift 2
  answer=$(get "$path" "$@")
  [ "$answer" = "$status 2" ] || fail "$path: $answer, not $status"
  [ -z "$(header cache-control)" ] || fail "$path: its $status is cached: $(header cache-control)"
}
refused /policy/update.json 404
refused /releases/velmor-6.2.0.tar.zst 404
refused /releases/ 403
refused /v1/velmor/update/policy/extra 404
refused /v1/velmor/update/policy 403 -X POST -d x
mv "$site/policy/update.json" "$site/policy/update.json.old"
refused "/v1/velmor/update/policy?$installer_query" 404
echo "nginx serves the release as published"

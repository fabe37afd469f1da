#!/usr/bin/env bash
# page-regions answers for every page of both windows: each listed region's
# centre lies inside it (and the tool vouches that a click there reaches it),
# and what a page lacks is refused.
# usage: page_regions_test.sh PAGE-REGIONS
set -euo pipefail
tool=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

check_page() {
  local scene=$1 page=$2 listing kind x y w h cx cy count=0
  listing=$("$tool" "$scene" "$page") || fail "$scene $page: no listing"
  while read -r kind x y w h; do
    count=$((count + 1))
    read -r cx cy < <("$tool" "$scene" "$page" "$kind") || fail "$scene $page $kind: no centre"
    [ "$cx" -ge "$x" ] && [ "$cx" -lt $((x + w)) ] && [ "$cy" -ge "$y" ] && [ "$cy" -lt $((y + h)) ] ||
      fail "$scene $page $kind: centre $cx,$cy outside $x,$y ${w}x$h"
  done <<<"$listing"
  grep -q '^close ' <<<"$listing" || fail "$scene $page: no close button listed"
  grep -q '^drag 0 0 ' <<<"$listing" || fail "$scene $page: no drag band listed"
  echo "$scene $page: $count regions"
}

for page in welcome custom installing complete; do check_page setup "$page"; done
for page in confirm installing complete; do check_page uninstall "$page"; done

refused() {
  local expected=$1
  shift
  set +e
  "$tool" "$@" >/dev/null 2>&1
  local code=$?
  set -e
  [ "$code" -eq "$expected" ] || fail "page-regions $* exited with $code, not $expected"
}
refused 2 setup finish
refused 2 uninstall welcome
refused 2 window welcome
refused 2 setup
refused 1 setup welcome progress-bar
refused 1 uninstall confirm delete-game-files
refused 1 setup installing nothing
echo "pages and regions a page lacks are refused"

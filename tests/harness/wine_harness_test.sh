#!/usr/bin/env bash
# The Wine harness's own guards, without running Wine: it removes only
# prefixes it finished making (or a directory still empty), refuses to build a
# prefix into a directory that holds something else, and gives up with a
# message after a bounded number of Xvfb displays.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$root/scripts/lib/wine.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d)
locks=()
trap 'rm -rf "$scratch"; rm -f "${locks[@]}"' EXIT

# What velmor_remove_prefix leaves: case name, its contents, whether it stays.
for case in "empty::gone" "unmarked:drive_c/file:stays" "marked:.velmor-ready drive_c/file:gone"; do
  IFS=: read -r name contents expected <<<"$case"
  dir="$scratch/$name"
  mkdir -p "$dir"
  for item in $contents; do
    mkdir -p "$(dirname "$dir/$item")"
    touch "$dir/$item"
  done
  velmor_remove_prefix "$dir" 2>"$scratch/stderr"
  if [ -e "$dir" ]; then got=stays; else got=gone; fi
  [ "$got" = "$expected" ] || fail "remove_prefix: the $name directory $got"
  if [ "$got" = stays ]; then
    [ -e "$dir/drive_c/file" ] || fail "remove_prefix touched the $name directory's contents"
    grep -q "left $dir in place" "$scratch/stderr" || fail "remove_prefix did not say it left $dir"
  fi
done
echo "remove_prefix: only a finished prefix or an empty directory goes"

# A directory with something else in it is never made a prefix, nor written
# to on the way out.
mkdir -p "$scratch/home"
echo precious >"$scratch/home/notes.txt"
if VELMOR_WINE_PREFIX="$scratch/home" "$root/scripts/with-wine" true 2>"$scratch/stderr"; then
  fail "with-wine accepted a directory in use as its prefix"
fi
grep -q "not empty and not a prefix" "$scratch/stderr" || fail "with-wine refused without saying why"
[ "$(cat "$scratch/home/notes.txt")" = precious ] && [ "$(ls -A "$scratch/home")" = notes.txt ] ||
  fail "with-wine changed a directory in use: $(ls -A "$scratch/home")"
if (velmor_wine_prefix "$scratch/home") 2>/dev/null; then fail "wine_prefix accepted a directory in use"; fi
echo "with-wine: refuses a directory in use and leaves it as it was"

# Every display of the range locked: a clear failure, no server left behind.
first=$((5900 + RANDOM % 90))
for n in "$first" $((first + 1)); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
    echo "display :$n is in use here; skipping the display check" >&2
    exit 0
  fi
  touch "/tmp/.X$n-lock"
  locks+=("/tmp/.X$n-lock")
done
if (velmor_start_xvfb "$first" 2) 2>"$scratch/stderr"; then fail "start_xvfb started on a locked display"; fi
grep -q "no Xvfb display could be started on :$first to :$((first + 1))" "$scratch/stderr" ||
  fail "start_xvfb failed without naming the displays: $(cat "$scratch/stderr")"
echo "start_xvfb: gives up after the displays it may try"

#!/usr/bin/env bash
# real_binaries.sh DIR SIZE_MIB [SOURCE_DIR]: fills DIR, once, with real
# Windows binaries: the PE files of SOURCE_DIR (by default Debian's wine64
# DLLs) in name order, as many as fit in SIZE_MIB. Sourced by the benchmarks.
real_binaries() {
  local payload=$1 size=$2 source_dir=${3:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
  [ -f "$payload.complete" ] && return 0
  rm -rf "$payload"
  mkdir -p "$payload"
  local budget=$((size * 1048576)) f bytes
  while IFS= read -r -d '' f; do
    bytes=$(stat -c %s "$f")
    [ "$bytes" -le "$budget" ] || break
    cp "$f" "$payload/"
    budget=$((budget - bytes))
  done < <(find "$source_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -print0 | sort -z)
  touch "$payload.complete"
}

#!/usr/bin/env bash
# install_bench.sh WORK SIZE_MIB [real]: the install benchmark, run inside
# scripts/with-wine by scripts/bench. Generates the payload once (kept in
# WORK): a client-like one, or with "real" real Windows binaries
# (real_binaries.sh); packs it at zstd level 19 and as two NSIS installers,
# then times, warm and in one run:
#   a fresh install through the transaction    vs  zstd -dc | tar -x
#   the NSIS installers (LZMA solid, zlib) /S  vs  the fresh install
#   a repair (everything unchanged)            vs  openssl dgst -sha256, on
#                                                  one process and on as many
#                                                  as there are processors (the
#                                                  repair hashes on all of them)
#   the real Setup.exe --silent --no-launch, fresh and repair, beside them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
size=$2
bin=$root/build/windows/bin
pack=$root/build/native/tools/installer-pack/installer-pack
kind=${3:-}
name=payload tag=$size
[ "$kind" = real ] && name=real-install tag=real-$size
payload=$work/$name-$size
mkdir -p "$work"

if [ "$kind" = real ]; then
  # shellcheck source=bench/real_binaries.sh
  source "$root/bench/real_binaries.sh"
  if [ ! -f "$payload.complete" ]; then
    real_binaries "$payload.binaries" "$size"
    rm -rf "$payload" && cp -r "$payload.binaries" "$payload"
    # The configuration's entry executable: one of the binaries under its name.
    cp "$(find "$payload" -maxdepth 1 -name '*.exe' | sort | head -n 1)" "$payload/velmor.exe"
    touch "$payload.complete"
  fi
elif [ ! -f "$payload.complete" ]; then
  rm -rf "$payload"
  mkdir -p "$payload"
  python3 "$root/bench/make_install_payload.py" "$size" "$payload"
  touch "$payload.complete"
fi
staging=$payload
files=$(find "$staging" -type f | wc -l)
bytes=$(du -sb "$staging" | cut -f1)
echo "payload: $files files, $((bytes / 1048576)) MiB"

# Setup.exe installs only a payload signed by a key built into it: the test
# deployment's stub with the key its build made.
stub=$bin/test-deployment/Setup.exe
publisher_key=$root/build/windows/deploy/test/pki/publisher.key
installer=$work/Setup-$tag-signed.exe
package=$work/$name-$size.tar.zst
# A stub built since the last run is the one measured.
if [ ! -f "$installer" ] || [ "$stub" -nt "$installer" ]; then
  "$pack" bundle --stub "$stub" --payload "$staging" --version 1.0.0 --level 19 --signing-key "$publisher_key" \
    -o "$installer.tmp" >/dev/null
  mv "$installer.tmp" "$installer"
fi
if [ ! -f "$package" ]; then
  "$pack" update-package --payload "$staging" --version 1.0.0 --level 19 -o "$package.tmp" >/dev/null
  mv "$package.tmp" "$package"
fi
for compressor in lzma zlib; do
  nsis=$work/nsis-$compressor-$tag.exe
  [ -f "$nsis" ] && continue
  cat >"$work/bench-$compressor-$tag.nsi" <<NSI
Target amd64-unicode
SetCompressor /SOLID $compressor
Name "bench"
OutFile "$nsis.tmp"
InstallDir "C:\\nsis-bench"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath \$INSTDIR
  File /r "$staging/*"
SectionEnd
NSI
  makensis -V1 "$work/bench-$compressor-$tag.nsi"
  mv "$nsis.tmp" "$nsis"
done
echo "compressed: ours $(($(stat -c %s "$installer") / 1048576)) MiB," \
  "NSIS lzma $(($(stat -c %s "$work/nsis-lzma-$tag.exe") / 1048576)) MiB," \
  "NSIS zlib $(($(stat -c %s "$work/nsis-zlib-$tag.exe") / 1048576)) MiB"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
winpath() { echo "Z:${1//\//\\}"; }

# Warm: the page cache holds every input, the wineserver is running. It
# would otherwise exit three seconds after its last process, and each install
# that follows an extraction would pay for starting it and Wine's services
# again (about a second here), which no Windows process pays.
cat "$installer" "$package" "$work"/nsis-*-"$tag".exe >/dev/null
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true

# Each timing is the median of a few rounds, the rounds interleaved so that
# the machine's moods fall on every side alike.
rounds=${BENCH_ROUNDS:-3}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
target=$work/target
ours=$work/ours
setup_dir=$work/setup-target
# What a user waits for: the real Setup.exe, its entry, window and log included.
setup_run() {
  wine "$installer" --silent --no-launch --no-desktop-shortcut --install-dir "$(winpath "$setup_dir")"
}
# The repair hashes on every processor: so does its anchor, one openssl per
# processor over a like share of the bytes. The repair knows its files from
# the manifest: the dealing is not timed.
procs=$(nproc)
# deal_hash_shares DIR: the files of DIR dealt into one list a processor
# (NUL-separated, under $work/hash-shares), each file, largest first, to the
# list with the fewest bytes so far.
deal_hash_shares() {
  local i least size name loads=()
  rm -rf "$work/hash-shares" && mkdir -p "$work/hash-shares"
  for ((i = 0; i < procs; i++)); do loads[i]=0; done
  while IFS=' ' read -r -d '' size name; do
    least=0
    for ((i = 1; i < procs; i++)); do ((loads[i] < loads[least])) && least=$i; done
    loads[least]=$((loads[least] + size))
    printf '%s\0' "$name" >>"$work/hash-shares/$least"
  done < <(find "$1" -type f -printf '%s %p\0' | sort -z -rn)
}
hash_on_every_processor() {
  local share pids=() pid
  for share in "$work"/hash-shares/*; do
    xargs -0 openssl dgst -sha256 <"$share" >/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}
declare -a extract_t durable_t fresh_t repair_t hash_t parallel_hash_t setup_fresh_t setup_repair_t
declare -a nsis_lzma_t nsis_zlib_t
for ((round = 0; round < rounds; round++)); do
  rm -rf "$target" && mkdir -p "$target"
  sync
  t0=$(now); zstd -qdc "$package" | tar --warning=no-unknown-keyword -x -C "$target"; t1=$(now)
  extract_t+=("$(elapsed "$t0" "$t1")")
  # The installer flushes every file before its receipt: the same, on disk.
  sync; t2=$(now)
  durable_t+=("$(elapsed "$t0" "$t2")")
  rm -rf "$target"

  # Every install starts as the extraction did: nothing left to flush, the
  # deletions before it included.
  rm -rf "$ours"
  sync
  t0=$(now); wine "$bin/install-bench.exe" "$installer" "$(winpath "$ours")"; t1=$(now)
  fresh_t+=("$(elapsed "$t0" "$t1")")
  t0=$(now); wine "$bin/install-bench.exe" "$installer" "$(winpath "$ours")"; t1=$(now)
  repair_t+=("$(elapsed "$t0" "$t1")")
  t0=$(now); find "$ours" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null; t1=$(now)
  hash_t+=("$(elapsed "$t0" "$t1")")
  deal_hash_shares "$ours"
  t0=$(now); hash_on_every_processor; t1=$(now)
  parallel_hash_t+=("$(elapsed "$t0" "$t1")")
  rm -rf "$ours" "$work/hash-shares"

  rm -rf "$setup_dir"
  sync
  t0=$(now); setup_run; t1=$(now)
  setup_fresh_t+=("$(elapsed "$t0" "$t1")")
  t0=$(now); setup_run; t1=$(now)
  setup_repair_t+=("$(elapsed "$t0" "$t1")")
  rm -rf "$setup_dir"

  for compressor in lzma zlib; do
    dir=$work/nsis-$compressor
    rm -rf "$dir"
    sync
    t0=$(now); wine "$work/nsis-$compressor-$tag.exe" /S "/D=$(winpath "$dir")"; t1=$(now)
    declare -n times=nsis_${compressor}_t
    times+=("$(elapsed "$t0" "$t1")")
    unset -n times
    installed=$(find "$dir" -type f | wc -l)
    [ "$installed" -eq "$files" ] || echo "warning: NSIS $compressor installed $installed of $files files" >&2
    rm -rf "$dir"
  done
done
baseline_extract=$(median "${extract_t[@]}")
baseline_durable=$(median "${durable_t[@]}")
fresh=$(median "${fresh_t[@]}")
repair=$(median "${repair_t[@]}")
baseline_hash=$(median "${hash_t[@]}")
parallel_hash=$(median "${parallel_hash_t[@]}")
setup_fresh=$(median "${setup_fresh_t[@]}")
setup_repair=$(median "${setup_repair_t[@]}")
declare -A nsis_time=([lzma]=$(median "${nsis_lzma_t[@]}") [zlib]=$(median "${nsis_zlib_t[@]}"))

# Each target stands beside the ratio it is judged by: the installs flush
# every file, so against the extraction that was synced too; the repair
# hashes on every processor, so against the hash on as many processes.
echo "medians of $rounds rounds:"
printf 'zstd -dc | tar -x            %8.2f s\n' "$baseline_extract"
printf '  then sync (on disk)          %8.2f s\n' "$baseline_durable"
printf 'fresh install (transaction)  %8.2f s   ratio %.2f to the synced extraction (target <= 1.5); %.2f unsynced\n' \
  "$fresh" "$(elapsed 0 "$fresh / $baseline_durable")" "$(elapsed 0 "$fresh / $baseline_extract")"
printf 'Setup.exe --silent, fresh    %8.2f s   ratio %.2f to the synced extraction (target <= 1.5); %.2f unsynced\n' \
  "$setup_fresh" "$(elapsed 0 "$setup_fresh / $baseline_durable")" "$(elapsed 0 "$setup_fresh / $baseline_extract")"
for compressor in lzma zlib; do
  aim=10
  [ "$compressor" = zlib ] && aim=3
  printf 'NSIS %-4s /S                 %8.2f s   transaction %.1fx faster, Setup.exe %.1fx faster (target >= %s)\n' \
    "$compressor" "${nsis_time[$compressor]}" "$(elapsed 0 "${nsis_time[$compressor]} / $fresh")" \
    "$(elapsed 0 "${nsis_time[$compressor]} / $setup_fresh")" "$aim"
done
printf '%-28s %8.2f s\n' "openssl dgst, 1 process" "$baseline_hash" "openssl dgst, $procs processes" "$parallel_hash"
printf 'repair (all unchanged)       %8.2f s   ratio %.2f to %d hashing processes (target <= 1.2); %.2f to one\n' \
  "$repair" "$(elapsed 0 "$repair / $parallel_hash")" "$procs" "$(elapsed 0 "$repair / $baseline_hash")"
printf 'Setup.exe --silent, repair   %8.2f s   ratio %.2f to %d hashing processes (target <= 1.2); %.2f to one\n' \
  "$setup_repair" "$(elapsed 0 "$setup_repair / $parallel_hash")" "$procs" "$(elapsed 0 "$setup_repair / $baseline_hash")"
rm -rf "$ours"

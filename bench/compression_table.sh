#!/usr/bin/env bash
# compression_table.sh WORK SIZE_MIB [PAYLOAD_DIR]: installer size, decode
# time (best of three), decoder window and decoder peak memory for zstd
# settings, with and without long-distance matching, against NSIS LZMA solid
# (and LZMA's decode time through xz), on real Windows binaries: by default
# the PE DLLs of Debian's wine64 package, the first SIZE_MIB of them by name.
# PACK names an installer-pack whose defaults get a row of their own. Run by
# scripts/bench compression.
set -euo pipefail
work=$(realpath -m "$1")
size=$2
source_dir=${3:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
payload=$work/real-binaries-$size
mkdir -p "$work"
# shellcheck source=bench/real_binaries.sh
source "$(dirname "$0")/real_binaries.sh"
real_binaries "$payload" "$size" "$source_dir"
files=$(find "$payload" -type f | wc -l)
bytes=$(du -sb "$payload" | cut -f1)
echo "payload: $files PE files, $((bytes / 1048576)) MiB from $source_dir"
tarball=$work/real-binaries-$size.tar
tar -C "$payload" -cf "$tarball" .

nsi=$work/real-binaries-lzma.nsi
nsis=$work/real-binaries-lzma-$size.exe
if [ ! -f "$nsis" ]; then
  cat >"$nsi" <<NSI
Target amd64-unicode
SetCompressor /SOLID lzma
Name "bench"
OutFile "$nsis"
InstallDir "C:\\nsis-bench"
SilentInstall silent
Section
  SetOutPath \$INSTDIR
  File /r "$payload/*"
SectionEnd
NSI
  makensis -V1 "$nsi"
fi
nsis_size=$(stat -c %s "$nsis")
pack=${PACK:-}
# Best of three, so that one slow pass does not decide a row.
decode_seconds() {
  local best='' t0 t1 d
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  echo "$best"
}
# Peak resident memory of a decode, in MiB.
decode_memory() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(round(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))' "$@"
}
row_format='%-30s %8s %8s %11s %10s %12s\n'
# shellcheck disable=SC2059
printf "$row_format" setting "MiB" "of NSIS" "decode (s)" "window" "decoder MiB"
# shellcheck disable=SC2059
printf "$row_format" "NSIS lzma solid" "$(printf %.1f "$(echo "$nsis_size / 1048576" | bc -l)")" 1.00 - 8 -
# LZMA's own decode speed, which NSIS's decoder does not beat: xz at NSIS's
# dictionary size on the same tar.
xz_out=$work/real-binaries.xz
xz -q -f -k -T1 --lzma2=preset=9,dict=8MiB -c "$tarball" >"$xz_out"
xz_size=$(stat -c %s "$xz_out")
lzma_decode=$(decode_seconds xz -dc "$xz_out")
# shellcheck disable=SC2059
printf "$row_format" "xz lzma2 9, 8 MiB dict" "$(printf %.1f "$(echo "$xz_size / 1048576" | bc -l)")" \
  "$(printf %.2f "$(echo "$xz_size / $nsis_size" | bc -l)")" "$(printf %.2f "$lzma_decode")" "8 MiB" \
  "$(decode_memory xz -dc "$xz_out")"
rm -f "$xz_out"
zstd_row() {
  local label=$1 out=$2 compressed decode window
  compressed=$(stat -c %s "$out")
  decode=$(decode_seconds zstd -q -dc --memory=128MB "$out")
  window=$(zstd -lv "$out" 2>/dev/null | awk '/Window Size/ {print $3, $4}')
  # shellcheck disable=SC2059
  printf "$row_format" "$label" "$(printf %.1f "$(echo "$compressed / 1048576" | bc -l)")" \
    "$(printf %.2f "$(echo "$compressed / $nsis_size" | bc -l)")" "$(printf %.2f "$decode")" "$window" \
    "$(decode_memory zstd -q -dc --memory=128MB "$out")"
  printf '  %-28s %.1fx faster than LZMA (target >= 5), %.2f of NSIS (target <= 1.15)\n' "" \
    "$(echo "$lzma_decode / $decode" | bc -l)" "$(echo "$compressed / $nsis_size" | bc -l)"
}
out=$work/real-binaries.zst
for setting in "-19" "-19 --long=25" "-19 --long=26" "-19 --long=27" "--ultra -22" "--ultra -22 --long=27"; do
  # shellcheck disable=SC2086
  zstd -q -f -T0 $setting "$tarball" -o "$out"
  zstd_row "zstd $setting" "$out"
done
# What installer-pack writes with its defaults (an update package: the same
# stream a full installer appends), decoded by the same library.
if [ -n "$pack" ]; then
  # The packer takes only an identity installers have: the first file,
  # linked under the client's name, stands in for the client.
  rm -rf "$work/pack-payload"
  cp -rl "$payload" "$work/pack-payload"
  entry=$(find "$work/pack-payload" -maxdepth 1 -type f -printf '%f\n' | sort | head -n 1)
  mv "$work/pack-payload/$entry" "$work/pack-payload/velmor.exe"
  "$pack" update-package --payload "$work/pack-payload" --version 1.0.0 -o "$out" >/dev/null
  rm -rf "$work/pack-payload"
  zstd_row "installer-pack (defaults)" "$out"
fi
rm -f "$out" "$tarball"

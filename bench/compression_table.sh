#!/usr/bin/env bash
# compression_table.sh WORK SIZE_MIB [PAYLOAD_DIR]: installer size, decode
# time and decoder window for zstd settings against NSIS LZMA solid, on real
# Windows binaries: by default the PE DLLs of Debian's wine64 package, the
# first SIZE_MIB of them by name. Run by scripts/bench compression.
set -euo pipefail
work=$(realpath -m "$1")
size=$2
source_dir=${3:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
payload=$work/real-binaries-$size
mkdir -p "$work"
if [ ! -f "$payload.complete" ]; then
  rm -rf "$payload"
  mkdir -p "$payload"
  budget=$((size * 1048576))
  while IFS= read -r -d '' f; do
    bytes=$(stat -c %s "$f")
    [ "$bytes" -le "$budget" ] || break
    cp "$f" "$payload/"
    budget=$((budget - bytes))
  done < <(find "$source_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -print0 | sort -z)
  touch "$payload.complete"
fi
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
printf '%-28s %10s %8s %12s %14s\n' setting size "of NSIS" "decode (s)" "window (MiB)"
printf '%-28s %10.1f %8s %12s %14s\n' "NSIS lzma solid" "$(echo "$nsis_size / 1048576" | bc -l)" 1.00 - 8
now() { date +%s.%N; }
for setting in "-19" "-19 --long=25" "-19 --long=27" "--ultra -22" "--ultra -22 --long=27"; do
  out=$work/real-binaries.zst
  # shellcheck disable=SC2086
  zstd -q -f -T0 $setting "$tarball" -o "$out"
  compressed=$(stat -c %s "$out")
  t0=$(now)
  zstd -q -dc --memory=128MB "$out" >/dev/null
  t1=$(now)
  window=$(zstd -lv "$out" 2>/dev/null | awk '/Window Size/ {print $3, $4}')
  printf '%-28s %10.1f %8.2f %12.2f %14s\n' "zstd $setting" "$(echo "$compressed / 1048576" | bc -l)" \
    "$(echo "$compressed / $nsis_size" | bc -l)" "$(echo "$t1 - $t0" | bc -l)" "$window"
  rm -f "$out"
done
rm -f "$tarball"

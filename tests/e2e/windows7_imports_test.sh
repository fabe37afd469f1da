#!/usr/bin/env bash
# Windows 7 and Vista must load Setup.exe, so that its version refusal
# (exit code 3) appears there: every function it imports at load time must
# be exported by Windows 7 SP1's DLLs. Functions of later Windows are looked
# up at run time instead. Each import is checked against a list kept in the
# tree, with the first Windows that Microsoft's documentation names for it.
# usage: windows7_imports_test.sh IMPORT-LIST SETUP.exe...
set -euo pipefail
list=$1
shift
[ -s "$list" ] || { echo "FAIL: no import list $list" >&2; exit 1; }
# "dll function" per load-time import, from the import tables objdump lists
# before the delay-import tables.
load_time_imports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/^The Import Tables/,/^The Delay Import Tables\|^The Export Tables\|^PE File Base Relocations/p' |
    awk '/DLL Name:/ { dll = tolower($3); next }
         dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }'
}
imports=$(for setup in "$@"; do load_time_imports "$setup"; done | sort -u)
[ -n "$imports" ] || { echo "FAIL: no imported function found in $*" >&2; exit 1; }
bad=0
listed=$(grep -v '^#' "$list" | awk 'NF' | sort -u)
while read -r dll function minimum extra; do
  [ -z "$extra" ] || { echo "FAIL: malformed line: $dll $function $minimum $extra" >&2; bad=1; }
  case "$minimum" in
    2000 | XP | Vista | 7 | x64) ;;
    crt) [ "$dll" = msvcrt.dll ] || { echo "FAIL: $dll $function: only msvcrt.dll holds C runtime functions" >&2; bad=1; } ;;
    *) echo "FAIL: $dll $function needs Windows $minimum, after Windows 7: look it up at run time" >&2; bad=1 ;;
  esac
done <<<"$listed"
missing=$(comm -23 <(printf '%s\n' "$imports") <(awk '{print $1, $2}' <<<"$listed" | sort -u))
if [ -n "$missing" ]; then
  printf 'FAIL: imported, not in %s (add each with its documented minimum client):\n%s\n' "$list" "$missing" >&2
  bad=1
fi
stale=$(comm -13 <(printf '%s\n' "$imports") <(awk '{print $1, $2}' <<<"$listed" | sort -u))
if [ -n "$stale" ]; then
  printf 'FAIL: listed in %s, imported by none of the binaries:\n%s\n' "$list" "$stale" >&2
  bad=1
fi
[ "$bad" -eq 0 ] || exit 1
echo "load-time imports: $(wc -l <<<"$imports") functions, all exported by Windows 7"

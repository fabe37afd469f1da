#!/usr/bin/env bash
# Setup.exe imports only known DLLs at load time: any other DLL would be
# looked for beside the installer (a downloads folder) before the system
# directory, inside an elevated process. Other system DLLs are delay-loaded.
# usage: known_dll_imports_test.sh SETUP.exe
set -euo pipefail
setup=$1
# The KnownDLLs of Windows 10, and the API sets and ntdll the loader maps itself.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
        normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
        ws2_32 ntdll kernelbase "
known=" $(printf '%s' "$known" | tr -s ' \n' '  ') "
dump=$(x86_64-w64-mingw32-objdump -p "$setup")
# objdump lists the load-time imports first, then the delay-import tables.
imports=$(printf '%s\n' "$dump" | sed -n '/^The Import Tables/,/^The Delay Import Tables\|^The Export Tables\|^PE File Base Relocations/p' |
  awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || { printf '%s\n' "$dump" | head -n 80 >&2; echo "FAIL: no import table found" >&2; exit 1; }
bad=0
for dll in $imports; do
  base=${dll%.dll}
  case "$base" in api-ms-win-*) continue ;; esac
  case "$known" in *" $base "*) ;; *) echo "FAIL: load-time import of $dll, which is not a known DLL" >&2; bad=1 ;; esac
done
[ "$bad" -eq 0 ] || exit 1
echo "load-time imports, all known DLLs:" $imports

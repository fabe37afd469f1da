#!/usr/bin/env bash
# Run by scripts/demo inside scripts/with-wine: installs silently and shows
# what the installation left on the machine.
# usage: demo_run.sh INSTALLER.exe WORK-DIRECTORY
set -euo pipefail
installer=$1 work=$2
target='C:\Program Files\Velmor'
export VELMOR_CLIENT_TRACE
VELMOR_CLIENT_TRACE=$(winepath -w "$work/client-trace.txt")

echo "== running: $(basename "$installer") --silent --install-dir \"$target\""
set +e
wine "$installer" --silent --install-dir "$target" 2>"$work/stderr.txt"
code=$?
set -e
echo "exit code: $code"
if [ -s "$work/stderr.txt" ]; then sed 's/^/stderr: /' "$work/stderr.txt"; fi
unix_target=$(winepath -u "$target")

echo
echo "== installed files in $target"
if [ -d "$unix_target" ]; then (cd "$unix_target" && find . -type f | sort | sed 's|^\./|  |'); fi

echo
echo "== receipt and state files"
if [ -f "$unix_target/.velmor-install-receipt.json" ]; then
  python3 - "$unix_target/.velmor-install-receipt.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
m, reg = r["manifest"], r["registration"]
print(f"  install location: {r['installLocation']}")
print(f"  product {m['productId']} {m['version']}, {len(m['files'])} files, entry {m['entryExecutable']}")
print(f"  registration: channel {reg['channel']}, display name {reg['displayName']}")
PY
  echo "  state.channel.dat: $(cat "$unix_target/state.channel.dat")"
  echo "  state.seo.dat: $(cat "$unix_target/state.seo.dat" 2>/dev/null || echo '(none)')"
  echo "  state.install.json: $(cat "$unix_target/state.install.json")"
fi

echo
echo "== Uninstall key (HKLM, 64-bit view)"
if wine reg export 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\velmor' \
  "$(winepath -w "$work/uninstall.reg")" /y >/dev/null 2>&1; then
  iconv -f UTF-16 -t UTF-8 "$work/uninstall.reg" | tr -d '\r' | sed '1d;/^$/d;s/^/  /'
fi

echo
echo "== shortcuts"
desktop=$(winepath -u 'C:\users\Public\Desktop')
programs=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
find "$desktop" "$programs" -name '*.lnk' -newer "$installer" 2>/dev/null | sed "s|^$WINEPREFIX/dosdevices/c:|  C:|"

echo
echo "== installer log"
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
sed 's/^/  /' "$temp/velmor-installer/installer.log"

echo
for _ in $(seq 1 25); do [ -s "$work/client-trace.txt" ] && break; sleep 0.2; done
echo "== client: $(cat "$work/client-trace.txt" 2>/dev/null || echo 'not launched')"
exit "$code"

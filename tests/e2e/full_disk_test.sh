#!/usr/bin/env bash
# A silent install onto a full disk: a size-limited tmpfs, mounted in a mount
# namespace of the test's own and given to Wine as drive D:. The install
# fails with the write error (os error 112, the disk-space row of the
# failure report), exit code 2 and its failure dialog, and leaves no receipt
# that would trust a partial file. Once the disk is larger, a re-run
# completes and leaves exactly the payload.
# usage: full_disk_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe
set -euo pipefail
pack=$1 setup=$2 client=$3
# The mount needs a mount namespace of its own, and a prefix and a wineserver
# started inside it: the wineserver opens files for its clients, and one
# started outside would see the directory under the mount instead.
if [ "${VELMOR_FULL_DISK_NS:-}" != 1 ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: no mount namespace can be made here" >&2
    exit 0
  fi
  unset VELMOR_WINE_READY VELMOR_WINE_PREFIX
  VELMOR_FULL_DISK_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"
here=$e2e_lib_dir

payload=$work/payload
make_payload "$payload" "$client"
# Files beside velmor.exe only: the disk fills while a file is written, not
# while a directory is made (Wine then reports the directory as existing).
for i in $(seq 1 30); do head -c 1048576 /dev/urandom >"$payload/part$i.pak"; done
pack_installer "$pack" "$setup" "$payload" "$work/Setup.exe"

disk=$work/disk
mkdir -p "$disk"
mount -t tmpfs -o size=12m tmpfs "$disk"
at_exit umount "$disk"
ln -sfn "$disk" "$WINEPREFIX/dosdevices/d:"
target='D:\velmor'
log=$(installer_log)
rm -f "$log"

wine "$work/Setup.exe" --silent --no-launch --no-desktop-shortcut --install-dir "$target" 2>"$work/stderr.txt" &
close_failure_dialog $!
[ "$exit_code" -eq 2 ] || { cat "$work/stderr.txt" >&2; fail "a full disk exited with $exit_code, not 2"; }
grep -q "os error 112" "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; fail "standard error lacks the disk-full error"; }
grep -q "silent install failed with exit code 2: .*os error 112" "$log" || { cat "$log" >&2; fail "log lacks the failure line"; }
[ ! -e "$disk/velmor/.velmor-install-receipt.json" ] || fail "a receipt was written on a full disk"
echo "full disk: exit code 2, the disk-full error, its dialog, no receipt"

mount -o remount,size=200m "$disk"
rm -f "$log"
wine "$work/Setup.exe" --silent --no-launch --no-desktop-shortcut --install-dir "$target" 2>"$work/stderr.txt" &
wait_setup $!
[ "$exit_code" -eq 0 ] || { cat "$work/stderr.txt" "$log" >&2; fail "the re-run with space exited with $exit_code"; }
python3 "$here/check_installation.py" "$disk/velmor" "$payload" --uninstaller "$setup" || fail "the re-run left an installation unequal to its payload"
echo "space freed: the re-run completed and left exactly the payload"

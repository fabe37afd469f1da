#!/usr/bin/env bash
# The real Setup.exe --silent killed outright at points spread over its
# Writing phase, each followed by a re-run: every re-run exits with 0 and
# leaves an installation equal to its payload (check_installation.py). Then
# the same for an upgrade between two versions killed part way: the re-run
# leaves exactly the new version. The points come from a seeded random
# sequence, one in each equal slice of the measured Writing time; the seed is
# printed, and VELMOR_KILL_SEED=N repeats a run.
# usage: killed_install_test.sh INSTALLER-PACK SETUP.exe CLIENT-FIXTURE.exe [KILLS] [UPGRADE-KILLS]
set -euo pipefail
pack=$1 setup=$2 client=$3 kills=${4:-20} upgrade_kills=${5:-5}
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_native_tools "$pack"
e2e_begin "$0" "$@"
here=$e2e_lib_dir

seed=${VELMOR_KILL_SEED:-$((RANDOM * 32768 + RANDOM))}
echo "kill points from seed $seed (VELMOR_KILL_SEED=$seed repeats them)"

old=$work/v1 new=$work/v2
make_payload "$old" "$client"
python3 "$here/payload_mutation.py" make "$old" "$seed" 300 60000 >"$work/payload.txt"
cp -r "$old" "$new"
python3 "$here/payload_mutation.py" mutate "$new" "$seed-upgrade" >"$work/upgrade.txt"
pack_installer "$pack" "$setup" "$old" "$work/Setup-6.0.2.exe" 6.0.2
pack_installer "$pack" "$setup" "$new" "$work/Setup-6.1.0.exe" 6.1.0

log=$(installer_log)
target='C:\velmor-killed'
unix_target=$(winepath -u "$target")

# run INSTALLER: a silent install into the target, in the background ($!).
run() {
  rm -f "$log"
  wine "$1" --silent --no-launch --no-desktop-shortcut --install-dir "$target" 2>"$work/stderr.txt" &
}

# complete INSTALLER PAYLOAD WHAT: a run that must succeed and leave PAYLOAD.
complete() {
  run "$1"
  wait_setup $!
  [ "$exit_code" -eq 0 ] || { cat "$work/stderr.txt" "$log" >&2; fail "$3 exited with $exit_code"; }
  python3 "$here/check_installation.py" "$unix_target" "$2" --uninstaller "$setup" >"$work/check.txt" ||
    { cat "$work/check.txt" >&2; fail "$3 left an installation unequal to its payload"; }
}

# Writing's length on this machine now, from a fresh install.
rm -rf "$unix_target"
run "$work/Setup-6.0.2.exe"
writing=$(python3 "$here/kill_at.py" "$log" $! measure)
wait_setup $!
[ "$exit_code" -eq 0 ] || fail "the measuring install exited with $exit_code"
[ "$writing" != gone ] || fail "the measuring install logged no Writing phase"
echo "Writing lasts ${writing}s"

# kill_points N SALT: N delays in seconds, one in each slice of Writing.
kill_points() {
  python3 -c 'import random, sys
n, w = int(sys.argv[1]), float(sys.argv[2])
r = random.Random(sys.argv[3])
print(" ".join("%.3f" % ((i + r.random()) / n * w) for i in range(n)))' "$1" "$writing" "$seed-$2"
}

# kill_during INSTALLER DELAY: runs INSTALLER and kills it DELAY seconds into
# Writing; a kill that lands after Writing is tried again earlier, down to a
# few milliseconds, since a small payload's Writing can be short and varies.
kill_during() {
  local installer=$1 delay=$2 where pid
  for _ in 1 2 3 4 5 6 7 8; do
    run "$installer"
    pid=$!
    where=$(python3 "$here/kill_at.py" "$log" "$pid" "$delay")
    wait_setup "$pid"
    [ "$where" = writing ] && return 0
    [ "$where" = late ] || { cat "$work/stderr.txt" "$log" >&2; fail "the install ended before Writing ($where)"; }
    delay=$(python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / 2))' "$delay")
  done
  fail "no kill landed in Writing"
}

survived=0
for delay in $(kill_points "$kills" fresh); do
  rm -rf "$unix_target"
  kill_during "$work/Setup-6.0.2.exe" "$delay"
  complete "$work/Setup-6.0.2.exe" "$old" "the re-run after a kill ${delay}s into Writing"
  survived=$((survived + 1))
done
echo "fresh install: $survived kills in Writing, each re-run complete"

upgraded=0
for delay in $(kill_points "$upgrade_kills" upgrade); do
  rm -rf "$unix_target"
  complete "$work/Setup-6.0.2.exe" "$old" "the install of 6.0.2"
  kill_during "$work/Setup-6.1.0.exe" "$delay"
  complete "$work/Setup-6.1.0.exe" "$new" "the upgrade's re-run after a kill ${delay}s into Writing"
  upgraded=$((upgraded + 1))
done
echo "upgrade 6.0.2 to 6.1.0: $upgraded kills in Writing, each re-run left exactly 6.1.0"

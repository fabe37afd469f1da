# Shared by the end-to-end scripts: finding windows of Wine programs on the
# Xvfb display and answering them with keys.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A window id with this exact title that is not in the list given and still
# answers; fails after 30 seconds.
find_window() {
  local title=$1 exclude=${2:-} id
  for _ in $(seq 1 150); do
    for id in $(xdotool search --name "^$title\$" 2>/dev/null || true); do
      case " $exclude " in *" $id "*) continue ;; esac
      xdotool getwindowgeometry "$id" >/dev/null 2>&1 && {
        echo "$id"
        return 0
      }
    done
    sleep 0.2
  done
  return 1
}

# A key for a window of another process: without a window manager only an
# explicit focus change reaches it.
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key "$2"
}

# Waits for the failure-details dialog of the child process PID, closes it
# and waits for the process; its exit code is left in exit_code. (Not in a
# subshell: only this shell can wait for its children.)
close_failure_dialog() {
  local pid=$1 dialog
  dialog=$(find_window '维尔莫安装失败详情') || {
    kill "$pid" 2>/dev/null
    fail "no failure dialog appeared"
  }
  press "$dialog" Return
  set +e
  wait "$pid"
  exit_code=$?
  set -e
}

# shellcheck shell=bash
# Shared by the end-to-end scripts. A script starts with
#
#   set -euo pipefail
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin "$0" "$@"
#
# and then has a work directory in $work that goes at exit, together with
# every program it left running in the background.

e2e_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Re-runs the script inside scripts/with-wine (a prefix and a display of its
# own) unless it already runs there, then makes $work.
e2e_begin() {
  local script=$1
  shift
  if [ "${VELMOR_WINE_READY:-}" != 1 ]; then
    exec "$e2e_lib_dir/../../scripts/with-wine" bash "$script" "$@"
  fi
  work=$(mktemp -d)
  e2e_exit_hooks=()
  trap e2e_cleanup EXIT
}

# at_exit COMMAND...: run at exit, after the background programs are stopped.
at_exit() {
  e2e_exit_hooks+=("$*")
}

e2e_cleanup() {
  local p hook
  # Only this shell's own children that it has not waited for: a waited-for
  # process id may already belong to someone else.
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  for hook in "${e2e_exit_hooks[@]}"; do eval "$hook" || true; done
  rm -rf "$work"
}

# windows_path PATH: PATH as Wine's root drive names it, without starting a
# Wine process (winepath can fail to start while Wine is busy).
windows_path() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# The programs a test runs on the build machine come from the native build.
need_native_tools() {
  local tool
  for tool in "$@"; do
    [ -x "$tool" ] || fail "$tool is missing: build the native preset first (cmake --preset native && cmake --build build/native)"
  done
}

# wait_for TRIES COMMAND...: polls COMMAND every 0.2 s, TRIES times at most.
wait_for() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# make_payload DIR CLIENT [PROFILE]: a client payload in DIR, the client
# fixture as velmor.exe and the icon the shortcuts of PROFILE (default) name.
make_payload() {
  local dir=$1 client=$2 profile=${3:-default}
  mkdir -p "$dir/$profile"
  cp "$client" "$dir/velmor.exe"
  printf 'icon' >"$dir/$profile/app.ico"
}

# The test deployment's release signing key, made by its build
# ($VELMOR_TEST_PKI, which CTest sets): the key the test stub trusts.
test_publisher_key() {
  local key=${VELMOR_TEST_PKI:?names the test deployment key directory}/publisher.key
  [ -f "$key" ] || fail "$key is missing: build the windows preset first"
  echo "$key"
}

# pack_installer PACK SETUP PAYLOAD OUT [VERSION]: a full installer of
# PAYLOAD, packed quickly and signed with the test deployment's key.
pack_installer() {
  "$1" bundle --stub "$2" --payload "$3" --version "${5:-6.0.2}" --level 3 --signing-key "$(test_publisher_key)" \
    -o "$4" >/dev/null
}

# wait_setup PID: waits for the setup process (two minutes at most) and
# leaves its exit code in exit_code. Where the test names its setup window
# ($title), it also waits until no window of that title is left: under Wine
# they outlive the process for a moment, and the next run's find_window must
# not take one of them. (Not in a subshell: only this shell can wait for its
# children.)
wait_setup() {
  set +e
  timeout 120 tail --pid="$1" -f /dev/null
  # Still running: it hangs, and its exit code says so.
  kill -0 "$1" 2>/dev/null && kill "$1" 2>/dev/null
  wait "$1"
  # shellcheck disable=SC2034 # read by the test that called it
  exit_code=$?
  [ -z "${title:-}" ] || wait_for 50 no_window "$title"
  set -e
}

# no_window TITLE: no window with this exact title exists.
no_window() {
  [ -z "$(xdotool search --name "^$1\$" 2>/dev/null)" ]
}

# wait_for_log TEXT: waits until the installer log ($log) holds TEXT (one
# minute at most).
wait_for_log() {
  wait_for 300 grep -qF -- "$1" "${log:?no installer log named}" 2>/dev/null && return 0
  cat "$log" >&2 || true
  fail "log lacks '$1'"
}

# serve_policy POLICY.json: the test network's update API answers with this
# policy document.
serve_policy() {
  python3 - "$1" "${VELMOR_TEST_NET_DIR:?not inside the test network}/policy.json" <<'PY'
import json, sys
json.dump({"status": 200, "body": open(sys.argv[1]).read()}, open(sys.argv[2], "w"))
PY
}

# The user's TEMP in the prefix, as a Unix path. A Wine program started
# while the server is busy starting can print nothing: asked again then.
wine_temp() {
  local temp="" try
  for try in 1 2 3 4 5; do
    temp=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
    [ -n "$temp" ] && [ "$temp" != "%TEMP%" ] && temp=$(winepath -u "$temp" 2>/dev/null) && [ -n "$temp" ] && break
    temp=""
    sleep "$try"
  done
  [ -n "$temp" ] || fail "Wine names no TEMP directory"
  echo "$temp"
}

# The installer's log file in the prefix, as a Unix path.
installer_log() {
  echo "$(wine_temp)/velmor-installer/installer.log"
}

# keep_desktop_shell CLIENT: the client fixture holds the desktop for the
# rest of the test, so that the desktop shell, which alone starts what the
# installer opens, stays up between programs as on a signed-in Windows
# desktop. The shell takes its environment from this fixture: call it after
# exporting what the programs the shell starts should see.
keep_desktop_shell() {
  wine "$1" --desktop-session >/dev/null 2>&1 &
}

# start_client_in CLIENT DIR: the client fixture placed in DIR as velmor.exe
# and started from there in the background (its process id in $!).
start_client_in() {
  mkdir -p "$2"
  cp "$1" "$2/velmor.exe"
  wine "$2/velmor.exe" &
}

# start_traced_client CLIENT DIR TRACE: start_client_in, with the fixture
# recording into TRACE; sets client_pid to its Windows process id.
start_traced_client() {
  VELMOR_CLIENT_TRACE=$(winepath -w "$3") start_client_in "$1" "$2"
  wait_for 50 test -s "$3" || true
  client_pid=$(awk '{print $NF}' "$3" | head -n 1)
  [ -n "$client_pid" ] || fail "the client did not start"
}

# A window id with this exact title that is not in the list given, is shown
# and still answers; fails after 30 seconds. A shown setup window has drawn
# its first frame and runs its message loop: input sent to it is taken.
find_window() {
  local title=$1 exclude=${2:-} id
  for _ in $(seq 1 150); do
    for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true); do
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

# The top left corner of a window on the screen: "X Y".
window_origin() {
  local geometry X Y
  geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 1
  eval "$(grep -E '^(X|Y)=' <<<"$geometry")"
  echo "$X $Y"
}

# region_centre SCENE PAGE KIND: "X Y", the centre of that region of the page
# in page pixels, from the renderer's own region tables (the native
# page-regions tool in $page_regions; KIND "drag" is the drag band).
region_centre() {
  "${page_regions:?page_regions names no tool}" "$@" || fail "no region $3 on the $1 page $2"
}

# click_region WINDOW SCENE PAGE KIND: a click on the centre of that region of
# the page that WINDOW shows.
click_region() {
  local window=$1 origin point x y px py
  shift
  origin=$(window_origin "$window") || fail "window $window is gone"
  point=$(region_centre "$@") || exit 1
  read -r x y <<<"$origin"
  read -r px py <<<"$point"
  xdotool mousemove $((x + px)) $((y + py)) click 1
}

# The one button of a message box (OK), centred near its bottom edge. Keys do
# not reach a box that a layered window of the same process put up while it
# stays the active window; a click does.
click_only_button() {
  local geometry X Y WIDTH HEIGHT
  geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || fail "window $1 is gone"
  eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=' <<<"$geometry")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 22)) click 1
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
    # A process that already ended must not end the script before it says why.
    kill "$pid" 2>/dev/null || true
    fail "no failure dialog appeared"
  }
  press "$dialog" Return
  # A key can miss a box that did not get the focus; its one button cannot.
  if ! wait_for 15 bash -c "! xdotool getwindowgeometry $dialog >/dev/null 2>&1"; then
    click_only_button "$dialog"
  fi
  wait_setup "$pid"
}

# shellcheck shell=bash
# The Wine environment every Windows test runs in: a prefix of its own in
# Windows 10 mode, the CJK font standing in for the UI font, no menu
# integration, its own Xvfb display. Sourced by scripts/with-wine.

velmor_wine_env() {
  export WINEPREFIX=$1
  export WINEDEBUG=${VELMOR_WINEDEBUG:--all}
  # No desktop menu entries, no offer to download Mono or Gecko, and no
  # debugger on a crash: a crashing test must fail, not wait for a debugger.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d"
  export WINEARCH=win64
  # Wine takes its Unix code page from the locale: UTF-8, so that names such
  # as the font replacement below reach the registry intact.
  export LANG=C.UTF-8
  unset LC_ALL
}

# The file that marks a prefix this harness made and finished configuring.
# Nothing removes or rebuilds a directory that lacks it.
velmor_prefix_marker=.velmor-ready

# velmor_take_prefix DIR: succeeds, setting VELMOR_PREFIX_TAKEN=1, when DIR
# is a prefix made here before, empty or not there yet; refuses anything else.
velmor_take_prefix() {
  local dir=$1
  if [ ! -f "$dir/$velmor_prefix_marker" ] && [ -e "$dir" ] && { [ ! -d "$dir" ] || [ -n "$(ls -A "$dir")" ]; }; then
    echo "with-wine: $dir is not empty and not a prefix this harness finished making; remove it yourself or choose another directory" >&2
    return 1
  fi
  # shellcheck disable=SC2034 # read by scripts/with-wine
  VELMOR_PREFIX_TAKEN=1
}

# velmor_wine_prefix DIR: makes and configures a prefix in DIR (see
# velmor_take_prefix); a prefix made here before is reused as it is.
velmor_wine_prefix() {
  local dir=$1
  velmor_take_prefix "$dir" || return 1
  velmor_wine_env "$dir"
  if [ -f "$dir/$velmor_prefix_marker" ]; then
    return 0
  fi
  mkdir -p "$dir"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  winecfg -v win10 >/dev/null 2>&1
  local face
  for face in "微软雅黑" "Microsoft YaHei" "Microsoft YaHei UI"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  wineserver -w
  touch "$dir/$velmor_prefix_marker"
}

# velmor_remove_prefix DIR: removes a prefix this harness finished making, or
# DIR if it is still empty; anything else is left where it is, and said so.
velmor_remove_prefix() {
  local dir=$1
  if [ -f "$dir/$velmor_prefix_marker" ]; then
    rm -rf "$dir"
  elif ! rmdir "$dir" 2>/dev/null && [ -e "$dir" ]; then
    echo "with-wine: left $dir in place: it lacks $velmor_prefix_marker" >&2
  fi
}

# velmor_start_xvfb [FIRST [COUNT]]: starts Xvfb on the first free display of
# COUNT (10) from FIRST (:90) on and exports DISPLAY and VELMOR_XVFB_PID;
# fails when none of them will do.
velmor_start_xvfb() {
  local first=${1:-90} tries=${2:-10} n
  for ((n = first; n < first + tries; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    if ! command -v Xvfb >/dev/null; then
      echo "with-wine: Xvfb is not installed (package xvfb)" >&2
      return 1
    fi
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    VELMOR_XVFB_PID=$!
    for _ in $(seq 1 50); do
      if [ -e "/tmp/.X11-unix/X$n" ]; then
        export VELMOR_XVFB_PID DISPLAY=":$n"
        return 0
      fi
      # Gone: another server took this display first; try the next one.
      kill -0 "$VELMOR_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$VELMOR_XVFB_PID" 2>/dev/null; then
      kill "$VELMOR_XVFB_PID" 2>/dev/null || true
      wait "$VELMOR_XVFB_PID" 2>/dev/null || true
      unset VELMOR_XVFB_PID
      echo "with-wine: Xvfb did not start on :$n within 5 seconds" >&2
      return 1
    fi
    unset VELMOR_XVFB_PID
  done
  echo "with-wine: no Xvfb display could be started on :$first to :$((first + tries - 1))" \
    "(each one locked in /tmp/.X<n>-lock, or its Xvfb exited at once)" >&2
  return 1
}

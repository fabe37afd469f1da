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

# velmor_wine_prefix DIR: creates and configures a fresh prefix in DIR.
velmor_wine_prefix() {
  local dir=$1
  velmor_wine_env "$dir"
  if [ -f "$dir/.velmor-ready" ]; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  winecfg -v win10 >/dev/null 2>&1
  local face
  for face in "微软雅黑" "Microsoft YaHei" "Microsoft YaHei UI"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  wineserver -w
  touch "$dir/.velmor-ready"
}

# velmor_start_xvfb: starts Xvfb on the first free display from 90 on and
# exports DISPLAY and VELMOR_XVFB_PID.
velmor_start_xvfb() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
    n=$((n + 1))
  done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  VELMOR_XVFB_PID=$!
  export VELMOR_XVFB_PID
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    if ! kill -0 "$VELMOR_XVFB_PID" 2>/dev/null; then
      # Lost a race for that display number; try the next one.
      velmor_start_xvfb
      return $?
    fi
    sleep 0.1
  done
  echo "with-wine: Xvfb did not start on :$n" >&2
  return 1
}

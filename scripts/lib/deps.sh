# shellcheck shell=bash
# Where the cross-built Windows libraries live. Outside the work tree so that a
# fresh clone reuses them; keyed by the cross compiler's version.
: "${VELMOR_DEPS:=${XDG_CACHE_HOME:-$HOME/.cache}/velmor-deps}"
export VELMOR_DEPS

velmor_deps_prefix() {
  local cc_version
  cc_version=$(dpkg-query -W -f '${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || echo none)
  echo "$VELMOR_DEPS/mingw64-${cc_version//[^A-Za-z0-9.+-]/_}"
}

# The fuzz targets' names, from their one list.
velmor_fuzz_targets() {
  awk '/^[a-z]/ { print $1 }' "$(dirname "${BASH_SOURCE[0]}")/../../fuzz/targets.txt"
}

# shellcheck shell=bash
# Sanitizer findings in a run's output. The builds halt on every finding, so
# a report normally comes with a failing exit code; this catches the run that
# printed one and still exited 0 (a library built to recover, a report from a
# child process).

# What the sanitized runs are told: halt on the first finding, with its stack.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# sanitizer_findings LOG...: prints the report lines of LOG (at most 20) and
# fails when there are any; succeeds, silent, on clean logs.
sanitizer_findings() {
  local found
  found=$(grep -h -E -e 'runtime error: ' -e '^==[0-9]+==ERROR: [A-Za-z]+Sanitizer' \
    -e '^SUMMARY: [A-Za-z]+Sanitizer' "$@" 2>/dev/null | head -n 20) || true
  [ -z "$found" ] && return 0
  printf '%s\n' "$found" >&2
  return 1
}

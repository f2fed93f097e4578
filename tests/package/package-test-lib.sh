# What both package checks share: the source and build folders from their arguments, a scratch
# folder removed at the end (with the tool started there, if still running), one way to fail with
# the tool's output, and a bounded wait. Sourced with the check's name in test_name.
set -euo pipefail
source_dir=$(cd "${1:?source folder}" && pwd -P)
build_dir=$(cd "${2:?build folder}" && pwd -P)

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$test_name: $*" >&2
  if [ -s "$work/tool.out" ]; then
    echo "--- the tool's output:" >&2
    cat "$work/tool.out" >&2
  fi
  exit 1
}
# Waits up to the given seconds for a condition, failing early when the tool has ended.
wait_for() { # what, seconds, command...
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    if "$@"; then return 0; fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then fail "the tool ended while waiting for $what"; fi
    sleep 0.1
  done
  fail "no $what within $seconds s"
}
has_ended() { ! kill -0 "$pid" 2>/dev/null; }

#!/usr/bin/env bash
# Runs the explorer on a case with a fault put in from outside the code under test and expects the
# failure shrunk and saved: exit status 1, one case file in SAVE_DIR with fewer steps than CASE and
# a comment naming the broken check, and that case, replayed with the same options, breaking the
# same check (expect-invariant.sh).
#   usage: expect-shrunk-case.sh CHECK_NAME SAVE_DIR EXPLORER_PROGRAM CASE [ITS OPTIONS]
set -uo pipefail
invariant=$1; dir=$2; program=$3; case=$4; shift 4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir" && rm -f "$dir"/*.case

# The steps of a case file: every line but comments, blank lines, the mode and the modules.
steps() { grep -Ev '^[[:space:]]*(#|$|mode[[:space:]]|modules[[:space:]])' "$1" | wc -l; }

output=$("$program" --case "$case" "$@" --save-case "$dir" 2>&1)
status=$?
echo "$output"
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1 (a failure), got $status" >&2
  exit 1
fi
if ! grep -q "FAILED: seed [0-9]* broke $invariant after step" <<<"$output" || ! grep -q "shrunk from" <<<"$output"; then
  echo "the output does not name the check $invariant and the shrink" >&2
  exit 1
fi
saved=("$dir"/*.case)
if [ "${#saved[@]}" -ne 1 ] || [ ! -f "${saved[0]}" ]; then
  echo "expected one saved case in $dir, found: ${saved[*]}" >&2
  exit 1
fi
echo "--- ${saved[0]}:"
cat "${saved[0]}"
if [ "$(steps "${saved[0]}")" -ge "$(steps "$case")" ]; then
  echo "the saved case has $(steps "${saved[0]}") steps, the case run $(steps "$case"): nothing was shrunk" >&2
  exit 1
fi
if ! grep -q "^# .*broke $invariant after step" "${saved[0]}"; then
  echo "the saved case has no comment naming the check $invariant" >&2
  exit 1
fi
echo "--- its replay:"
exec "$here/expect-invariant.sh" "$invariant" "$program" --case "${saved[0]}" "$@"

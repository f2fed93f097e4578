#!/usr/bin/env bash
# Runs the explorer with a fault put in from outside the link and expects the run to fail, its
# message giving the schedule's number and the broken check by name.
#   usage: expect-invariant.sh CHECK_NAME EXPLORER_PROGRAM [ITS OPTIONS]
set -uo pipefail
invariant=$1; shift
cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
output=$("$@" --no-shrink --save-case "$cases" 2>&1)
status=$?
echo "$output"
if [ "$status" -eq 0 ]; then
  echo "expected the explorer to fail on $invariant; it passed" >&2
  exit 1
fi
if ! grep -q "FAILED: seed [0-9]* broke $invariant after step" <<<"$output"; then
  echo "the failure message does not give the schedule's number and the check $invariant" >&2
  exit 1
fi

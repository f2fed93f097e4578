#!/usr/bin/env bash
# Runs the explorer with a fault put in from outside the link and expects it to fail naming the
# invariant and the seed:  expect-invariant.sh INVARIANT EXPLORER ARGS...
set -uo pipefail
invariant=$1; shift
output=$("$@" --no-shrink --save-case "$(mktemp -d)" 2>&1)
status=$?
echo "$output"
if [ "$status" -eq 0 ]; then
  echo "expected the explorer to fail on $invariant; it passed" >&2
  exit 1
fi
if ! grep -q "FAILED: seed [0-9]* broke $invariant after step" <<<"$output"; then
  echo "expected the failure to name the seed and $invariant" >&2
  exit 1
fi

# How many jobs the scripts build and test with: ZELK_JOBS when set (a machine shared with others'
# builds), else one per core. Sourced; needs bash.

zelk_jobs() {
  local jobs=${ZELK_JOBS:-}
  if [ -z "$jobs" ]; then
    nproc
  elif [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$jobs"
  else
    echo "ZELK_JOBS must be a whole number above 0, not \"$jobs\"" >&2
    return 1
  fi
}

# Shared by scripts/test and scripts/fuzz: building the libFuzzer targets, running one target for a
# while, and reporting what it found. Source it from the checkout's root.

# Configures and builds every fuzz target in build/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first finding).
zelk_fuzz_build() {
  cmake -S . -B build/fuzz -G Ninja -DZELK_FUZZ=ON -DZELK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
  source scripts/lib/jobs.sh
  cmake --build build/fuzz -j "$(zelk_jobs)" --target zelk_fuzzers
}

# The fuzz targets that were built, one path a line.
zelk_fuzz_targets() {
  local fuzzer
  for fuzzer in build/fuzz/bin/fuzz_*; do
    [ -x "$fuzzer" ] && echo "$fuzzer"
  done
  return 0
}

# zelk_fuzz_run FUZZER SECONDS LOG
# Runs FUZZER for SECONDS on its corpus (build/fuzz/corpus/<name>) and its seeds
# (tests/fuzz/seeds/<name>), writing everything it prints to LOG and any input that makes it fail
# to build/fuzz/findings/<name>/. Returns the fuzzer's exit status: 0 only when it found nothing
# (no crash, leak, undefined behaviour, input slower than ZELK_FUZZ_TIMEOUT seconds, or memory
# above 2 GiB).
zelk_fuzz_run() {
  local fuzzer=$1 seconds=$2 log=$3
  local name corpus findings seeds
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  findings="build/fuzz/findings/$name"
  seeds="tests/fuzz/seeds/$name"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local inputs=("$corpus")
  [ -d "$seeds" ] && inputs+=("$seeds")
  LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" \
    "$fuzzer" -max_total_time="$seconds" -timeout="${ZELK_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "${inputs[@]}" </dev/null >"$log" 2>&1
}

# zelk_fuzz_report FUZZER LOG
# Prints a failed run's report and the input behind it: its bytes (hex and base64), the command
# that replays it, and how to keep it as a regression case.
zelk_fuzz_report() {
  local fuzzer=$1 log=$2
  local name input
  name=$(basename "$fuzzer")
  echo "!! $name reported a fault; the end of its output ($log):"
  tail -n 60 "$log" | sed 's/^/   | /'
  input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  if [ -z "$input" ] || [ ! -f "$input" ]; then
    echo "!! $name wrote no input file; the whole output is in $log"
    return 0
  fi
  echo "!! the input ($input, $(stat -c %s "$input") bytes), first 1 KiB in hex:"
  head -c 1024 "$input" | od -A x -t x1z -v | sed 's/^/   /'
  echo "!! the whole input in base64:"
  base64 -w 96 "$input" | sed 's/^/   /'
  echo "!! replay it:  $fuzzer $input"
  echo "!! once mended, keep it as a regression case the plain build replays:"
  echo "     cp $input tests/fuzz/seeds/$name/<what-it-found>"
}

# zelk_fuzz_stat LOG FIELD: a number from the run's final statistics or its last status line
# (runs: number_of_executed_units; cov, ft: coverage; corp: inputs in the corpus).
zelk_fuzz_stat() {
  local log=$1 field=$2
  case "$field" in
    runs) sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1 ;;
    *) grep -o "$field: [0-9]*" "$log" | tail -n 1 | grep -o '[0-9]*$' ;;
  esac
}

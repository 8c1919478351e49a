#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset) and runs each for a bounded time from its
# seed corpus: fuzz/corpus/<target> and, for the scene reader, scenes/. A crash, a
# hang (10 s an input), a leak or more than 2 GB of memory fails the run.
#   bash .ci/fuzz.sh [SECONDS_EACH] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=$(nproc)
jobs=$(( jobs > 8 ? 8 : jobs ))
cmake --preset fuzz >/dev/null
bin=build/fuzz/fuzz
# Every fuzz target (fuzz/CMakeLists.txt) and the module file that seeds the module check.
cmake --build --preset fuzz -j"$jobs" --target velmora_fuzz Orvik_Velmora
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$bin"/fuzz_*; do targets+=("$(basename "$t")"); done
fi
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  work=build/fuzz/corpus/$name
  mkdir -p "$work" "build/fuzz/artifacts/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  case $name in
    scene_file) seeds+=(scenes scenes/tests) ;;
    module_file) cp -f build/fuzz/Orvik_Velmora.p "$work"/ ;;
  esac
  echo "== $t: $seconds s"
  log=build/fuzz/$name.log
  status=0
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$bin/$t" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="build/fuzz/artifacts/$name/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)" "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$t failed (status $status); its log: $log"
    exit 1
  fi
done

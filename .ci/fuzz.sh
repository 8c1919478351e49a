#!/usr/bin/env bash
# The fuzz targets (fuzz/), each for a short bounded time: FUZZ_SECONDS each (default
# 30). Called from .ci/run; runs on its own too. Each target's corpus starts in
# build/fuzz/corpora/<target>/ from the seed folders its `run` line names; a new target
# is one `run` line at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs" --target velmora-fuzz

bin=build/fuzz/fuzz
corpora=build/fuzz/corpora
rm -rf "$corpora"
mkdir -p "$corpora"

findings=build/fuzz/findings
mkdir -p "$findings"

# run TARGET [SEED_DIR...]: fuzzes TARGET from its corpus plus the seed folders' files;
# a failing input is kept in build/fuzz/findings/ and stops CI.
run() {
    local target=$1
    shift
    mkdir -p "$corpora/$target"
    for seeds in "$@"; do cp -r "$seeds"/. "$corpora/$target/"; done
    echo "== $target: ${seconds} s"
    local log="$corpora/$target.log"
    if ! "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$findings/$target-" \
            "$corpora/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "$target found a failing input in $findings/" >&2
        exit 1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
}

run fuzz_stored_binary fuzz/corpus/fuzz_stored_binary
run fuzz_stored_text fuzz/corpus/fuzz_stored_text

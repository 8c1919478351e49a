#!/usr/bin/env bash
# clang-tidy's checks (.clang-tidy) over the product, plugin/, and the tools' library,
# tools/shared/, as the release build compiles them (build/release/compile_commands.json);
# any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
if ! run-clang-tidy -p build/release -j "$(nproc)" -quiet "$PWD/plugin/" "$PWD/tools/shared/" >build/tidy.log 2>&1; then
  grep -E "(warning|error):" build/tidy.log | sort -u
  echo "tidy: findings (all of them in build/tidy.log)"
  exit 1
fi
echo "tidy: plugin/ and tools/shared/ are clean"

#!/usr/bin/env bash
# The layer's own instructions per sample: Callgrind counts the instructions of N
# evaluates of each setting and of N replays of its floor (the host calls that evaluate
# makes); the difference per sample is what the module's own code costs, whatever the
# machine's load. Installs valgrind when it is missing; a minute or so, so not part of CI.
#   bash bench/instructions.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build/release}
n=${2:-2000}
tool="$build/bench/layer_evaluate_count"
if ! command -v valgrind >/dev/null; then
  # Debian's valgrind package, installed here only: CI does not run this count.
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get install -y -qq --no-install-recommends valgrind >/dev/null
fi
if [ ! -x "$tool" ]; then
  echo "no $tool: build the release preset first" >&2
  exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions collected inside the counted loop: its calls run N + 1 samples.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
    --toggle-collect='*countedLoop*' "$tool" "$1" "$2" "$n" >/dev/null 2>"$out/log" ||
    { cat "$out/log" >&2; exit 1; }
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out/cg"
}

printf '%-18s %14s %14s %14s\n' setting evaluate/sample floor/sample own/sample
for setting in Default AllChannels MaskBump MaskBumpTextured BumpTextured LaterObject; do
  e=$(count "$setting" evaluate)
  f=$(count "$setting" floor)
  awk -v s="$setting" -v e="$e" -v f="$f" -v n="$n" \
    'BEGIN { printf "%-18s %14.1f %14.1f %14.1f\n", s, e / (n + 1), f / (n + 1), (e - f) / (n + 1) }'
done

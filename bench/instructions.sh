#!/usr/bin/env bash
# The layer's own instructions per sample. Callgrind counts N evaluates of each setting;
# each instruction is charged to the module when it runs in the module's own code or in
# a C or C++ library function the module called, and to the host when it runs inside a
# call the module made into the host (the floor: the host's part of evaluate). The
# counts do not depend on the machine's load. Installs valgrind when it is missing; a
# minute or so, so not part of CI.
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

# One setting's evaluates inside the counted loop (N + 1 samples: one before the count
# and N), charged as above; prints "total host own" in instructions.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
    --toggle-collect='*countedLoop*' --compress-strings=no --compress-pos=no \
    "$tool" "$1" evaluate "$n" >/dev/null 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
  awk '
    function isModule(o) { return o ~ /Orvik_Velmora\.p$/ }
    /^ob=/ { ob = substr($0, 4); next }
    /^cob=/ { cob = substr($0, 5); next }
    /^calls=/ { inCall = 1; next }
    /^summary:/ { total = $2; next }
    /^[0-9]/ {
      if (inCall) {
        callee = cob == "" ? ob : cob
        if (isModule(ob) && !isModule(callee)) {
          if (callee == host) hostPart += $NF; else own += $NF
        }
        inCall = 0; cob = ""
      } else if (isModule(ob)) own += $NF
    }
    END { printf "%d %d %d\n", total, hostPart, own }
  ' host="$(readlink -f "$tool")" "$out/cg"
}

printf '%-18s %14s %14s %14s\n' setting evaluate/sample host/sample own/sample
for setting in Default AllChannels MaskBump MaskBumpTextured BumpTextured LaterObject; do
  read -r total hostPart own < <(count "$setting")
  awk -v s="$setting" -v t="$total" -v h="$hostPart" -v o="$own" -v n="$n" \
    'BEGIN { printf "%-18s %14.1f %14.1f %14.1f\n", s, t / (n + 1), h / (n + 1), o / (n + 1) }'
done

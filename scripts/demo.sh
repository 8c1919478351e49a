#!/usr/bin/env bash
# The main command: installs the packages (scripts/setup.sh), builds, and renders the
# demo scene to a PNG with the plug-in loaded from its module file Orvik_Velmora.p.
#   bash scripts/demo.sh [OUTPUT.png]      (default out/demo.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-out/demo.png}"
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target Orvik_Velmora velmora-preview
mkdir -p "$(dirname "$out")"
./build/release/velmora-preview scenes/demo.json --module build/release/Orvik_Velmora.p -o "$out" --stats

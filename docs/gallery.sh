#!/usr/bin/env bash
# Renders the sheets of the fourteen compose modes and of the thirty-six gradient
# inputs shown in the README, and the demo pictures, with the plug-in loaded from the build's Orvik_Velmora.p.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j8 --target velmora-preview velmora-gallery Orvik_Velmora
./build/release/velmora-gallery scenes/modes.json docs/images/compose-modes.png 7
./build/release/velmora-gallery scenes/inputs.json docs/images/gradient-inputs.png 6 --inputs
./build/release/velmora-preview scenes/demo.json -o docs/images/demo.png
./build/release/velmora-preview scenes/gradient-demo.json -o docs/images/gradient-demo.png

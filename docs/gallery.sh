#!/usr/bin/env bash
# Renders the sheets of the compose modes and of the gradient inputs, and the demo
# pictures (the globe's object is made by scripts/make-globe.py), with the plug-in
# loaded from the build's Orvik_Velmora.p, into OUT (default: out/gallery). The
# README's pictures are rewritten only when asked:
#   bash docs/gallery.sh docs/images
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out/gallery}
mkdir -p "$out"
cmake --preset release >/dev/null
cmake --build --preset release -j8 --target velmora-preview velmora-gallery Orvik_Velmora
./build/release/velmora-gallery scenes/modes.json -o "$out/compose-modes.png" --columns 8
./build/release/velmora-gallery scenes/inputs.json -o "$out/gradient-inputs.png" --columns 6 --inputs
./build/release/velmora-preview scenes/demo.json -o "$out/demo.png"
./build/release/velmora-preview scenes/gradient-demo.json -o "$out/gradient-demo.png"
./build/release/velmora-preview scenes/globe/globe.json -o "$out/globe.png"
# A LightWave scene: its objects written by the preview itself (each with its surfaces'
# shader blocks), then the .lws that loads, moves and lights them rendered as saved.
for o in Floor:floor Ball:ball Ring:ring; do
  ./build/release/velmora-preview scenes/lightwave/objects.json \
    --save-object "${o%%:*}" "scenes/lightwave/Objects/${o##*:}.lwo"
done
./build/release/velmora-preview scenes/lightwave/Scenes/turntable.lws -o "$out/lightwave-scene.png"

#!/usr/bin/env bash
# Regenerates the golden images of the render tests on purpose; review them before
# committing (git diff --stat tests/golden).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j8 --target preview_render_tests preview_lwo_tests preview_material_tests preview_texture_tests
VELMORA_UPDATE_GOLDEN=1 ./build/release/tests/preview_render_tests --gtest_filter='Golden*'
VELMORA_UPDATE_GOLDEN=1 ./build/release/tests/preview_lwo_tests --gtest_filter='Golden*'
VELMORA_UPDATE_GOLDEN=1 ./build/release/tests/preview_material_tests --gtest_filter='Golden*'
VELMORA_UPDATE_GOLDEN=1 ./build/release/tests/preview_texture_tests --gtest_filter='Golden*'
git status --short tests/golden

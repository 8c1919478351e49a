#!/usr/bin/env bash
# Writes the README's table of the shader's settings from the module's own panel
# (velmora-preview --list-settings); a test fails while the two differ.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target velmora-preview >/dev/null
table=$(./build/release/velmora-preview --list-settings)
python3 - "$table" <<'PY'
import sys
table = sys.argv[1].rstrip("\n") + "\n"
start, end = "<!-- settings: velmora-preview --list-settings -->\n", "<!-- end of settings -->"
text = open("README.md").read()
a = text.index(start) + len(start)
b = text.index(end, a)
open("README.md", "w").write(text[:a] + table + text[b:])
PY
git status --short README.md

#!/usr/bin/env bash
# Windows x64 part of CI: cross-builds the module and the test programs with MinGW-w64
# and runs the suite under Wine. Called from .ci/run; runs on its own too.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)

export DEBIAN_FRONTEND=noninteractive
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# .ci/run updates the package lists; a run on its own on a fresh machine needs them.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    $sudo apt-get update
fi
# googletest: its sources are built with the cross compiler.
$sudo apt-get install -y cmake make g++-mingw-w64-x86-64 googletest wine wine64

cmake --preset windows
cmake --build --preset windows
# Under load Wine now and then fails to start a program at all (exit in about 10 ms, no
# output); a test gets up to three starts, so only a test that fails every time fails.
ctest --preset windows --repeat until-pass:3

echo "Windows part: $(( $(date +%s) - start )) s"

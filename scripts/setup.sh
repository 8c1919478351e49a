#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (run as root, or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake binutils pkg-config \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libpng-dev nlohmann-json3-dev libembree-dev \
  libassimp-dev libosd-dev libopenexr-dev libopenimageio-dev libcli11-dev clang clang-format clang-tidy libclang-rt-14-dev >/dev/null

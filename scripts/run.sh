#!/usr/bin/env bash
# Builds Vantoro and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTORO_TESTS=OFF
cmake --build build/release --target vantoro
exec build/release/desktop/vantoro

#!/usr/bin/env bash
# Builds the fuzz targets with clang 19 in build/fuzz (older clang reports a concepts level too low
# for GCC 12's std::expected) and gives each a bounded run from its seeds.
# Extra arguments go to ctest (-R name to pick one target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
      -DCMAKE_CXX_COMPILER=clang++-19 -DVANTORO_FUZZ=ON -DVANTORO_TESTS=OFF >/dev/null
cmake --build build/fuzz --target fuzz_targets -j "$(nproc)"
ctest --test-dir build/fuzz/fuzz -L fuzz --output-on-failure "$@"

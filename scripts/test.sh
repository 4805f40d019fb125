#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full suite in a normal
# build, then the full suite again (screen tests included) in an AddressSanitizer + UBSan build.
# The sanitizer build's tests carry their own sanitizer options and suppression files
# (tests/sanitizers/); the benchmarks are left out of it, and a compiler warning stops it.
# Between the two, clang-tidy reads the core (the checks in .clang-tidy) and a finding fails the run.
# First of all, a C++ file that drifts from .clang-format fails it (clang-format -i FILE mends it).
#
# The test builds point every outside host at 127.0.0.1, so no test can reach past this machine
# even through a default setting.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
loopback=()
for h in PORTAL UPDATE PROBE CARRIER_PAGE BANNER SEARCH; do loopback+=("-DKELVARA_${h}_HOST=127.0.0.1"); done

cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${loopback[@]}" >/dev/null
cmake --build build-tests -j "$jobs"
ctest --test-dir build-tests --output-on-failure -j "$jobs"

# The screens and tools are left out: the core is what the checks are written for, and the run
# stays short. The build above made the generated headers the core includes.
core="^$(pwd)/(link|companion|portal|support|platform/core|companiond|cli)/[^/]+\\.cpp\$"
run-clang-tidy-14 -p build-tests -j "$jobs" -quiet "$core"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVARA_SANITIZE=ON -DKELVARA_BUILD_UI=ON \
      -DKELVARA_BUILD_BENCH=OFF -DKELVARA_WERROR=ON "${loopback[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

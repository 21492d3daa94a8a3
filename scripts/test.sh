#!/usr/bin/env bash
# Builds the whole suite and runs every test, first in the plain build, then
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer; then
# a short bounded fuzz run of every reader (clang, libFuzzer, the sanitizers).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DPOLFIT_SANITIZE=ON -DPOLFIT_BENCH=OFF >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# About a minute of fuzzing in all, seeded from the end-to-end cases and the
# inputs that once failed; any crash, sanitizer report or hang fails.
CXX=clang++ cmake -S . -B build-fuzz -DPOLFIT_FUZZ=ON -DPOLFIT_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
bash tests/fuzz/run_fuzz.sh build-fuzz 8

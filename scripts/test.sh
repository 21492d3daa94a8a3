#!/usr/bin/env bash
# Checks the whole suite, one stage after the other: the format of the C++
# sources, shellcheck over the shell scripts, the plain build and every test
# (preset default), the same tests in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset sanitize), then a short bounded fuzz run
# of every reader (preset fuzz: clang, libFuzzer, the sanitizers).
#
# Each stage prints one line, and the details of what failed; the full logs
# stay in the build folders: build/format.log, build/shellcheck.log, and in
# build/, build-san/ and build-fuzz/ configure.log, build.log, then test.log
# or fuzz.log. The status is 1 when any stage failed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
bash scripts/deps.sh || exit 1
jobs=$(nproc)
failed=()
mkdir -p build

# report STAGE STATUS TEXT: the stage's line; a failed stage is remembered.
report() {
  if [ "$2" -eq 0 ]; then
    echo "$1: $3"
  else
    echo "$1: FAILED: $3"
    failed+=("$1")
  fi
}

# configure_and_build STAGE PRESET DIR: status 0 when the preset's build is made.
configure_and_build() {
  local stage=$1 preset=$2 dir=$3
  mkdir -p "$dir"
  if ! cmake --preset "$preset" >"$dir/configure.log" 2>&1; then
    report "$stage" 1 "configuration (log $dir/configure.log):"
    grep -A 8 'CMake Error' "$dir/configure.log" | head -n 60
    return 1
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" >"$dir/build.log" 2>&1; then
    report "$stage" 1 "build (log $dir/build.log):"
    grep -E -A 6 ': (fatal )?error|undefined reference|CMake Error' "$dir/build.log" | head -n 80
    return 1
  fi
}

# Prints the output ctest gave for each failed test of LOG (at most 10 tests,
# 120 lines each): from its result line to the next test's line.
failure_details() {
  awk -v logf="$1" '
    function flush() { if (n > 120) printf "    ... %d more lines in %s\n", n - 120, logf; n = 0 }
    /^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#/ || /tests passed, / { if (on) flush(); on = 0 }
    /^ *[0-9]+\/[0-9]+ Test +#/ && !/ Passed / && !/Skipped/ {
      if (++shown > 10) { more++; next }
      on = 1; print ""
      gsub(/ *\.\.\.+ */, " ")  # the dots that pad the name to the widest test name
    }
    on { if (++n <= 120) print }
    END { if (on) flush(); if (more) printf "\n(%d more failed tests: see %s)\n", more, logf }' "$1"
}

# run_tests STAGE PRESET DIR: every test of the build, its summary line.
run_tests() {
  local stage=$1 preset=$2 dir=$3 log=$3/test.log start=$SECONDS status total nfailed
  ctest --preset "$preset" -j "$jobs" >"$log" 2>&1
  status=$?
  # ctest ends with "100% tests passed, 0 tests failed out of 327".
  total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  nfailed=$(sed -nE 's/.* ([0-9]+) tests failed out of .*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then
    report "$stage" 1 "ctest gave no summary (log $log):"
    tail -n 30 "$log"
  elif [ "$status" -eq 0 ] && [ "$nfailed" -eq 0 ]; then
    report "$stage" 0 "$total/$total tests passed ($((SECONDS - start)) s; log $log)"
  else
    report "$stage" 1 "$nfailed of $total tests failed (log $log):"
    failure_details "$log"
    sed -n '/^The following tests FAILED:/,$p' "$log" | grep -v '^Errors while running CTest' | cut -c 1-160
  fi
}

# ------------------------------------------------------------------ format
bash scripts/format.sh --check >build/format.log 2>&1
status=$?
# format.sh's first line is its verdict ("format: ..."), the files follow.
verdict=$(sed -n '1s/^format: //p' build/format.log)
report format $status "$verdict"
[ $status -eq 0 ] || tail -n +2 build/format.log

# -------------------------------------------------------------- shellcheck
if command -v shellcheck >/dev/null 2>&1; then
  mapfile -t scripts < <(bash scripts/tree_files.sh '*.sh' .ci/run)
  if shellcheck "${scripts[@]}" >build/shellcheck.log 2>&1; then
    report shellcheck 0 "clean (${#scripts[@]} scripts)"
  else
    report shellcheck 1 "(log build/shellcheck.log):"
    head -n 80 build/shellcheck.log
  fi
else
  echo "shellcheck: skipped (not installed; bash scripts/deps.sh installs it)"
fi

# ----------------------------------------------- plain and sanitizer builds
if configure_and_build "plain build" default build; then
  run_tests "plain build" default build
fi
if configure_and_build "sanitizer build" sanitize build-san; then
  run_tests "sanitizer build" sanitize build-san
fi

# -------------------------------------------------------------------- fuzz
# About a minute of fuzzing in all, seeded from the end-to-end cases and the
# inputs that once failed; any crash, sanitizer report or hang fails.
if configure_and_build fuzz fuzz build-fuzz; then
  start=$SECONDS
  bash tests/fuzz/run_fuzz.sh build-fuzz 8 >build-fuzz/fuzz.log 2>&1
  status=$?
  targets=$(grep -c '^fuzz: .* for [0-9]*s$' build-fuzz/fuzz.log)
  runs=$(awk '/stat::number_of_executed_units/ { n += $2 } END { print n + 0 }' build-fuzz/fuzz.log)
  if [ $status -eq 0 ]; then
    report fuzz 0 "every target ran clean ($targets targets, $runs runs, $((SECONDS - start)) s; log build-fuzz/fuzz.log)"
  else
    report fuzz 1 "(log build-fuzz/fuzz.log):"
    grep -v -E '^  (stat::|Done )|^fuzz: .* for [0-9]+s$' build-fuzz/fuzz.log
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  list=$(printf '%s, ' "${failed[@]}")
  echo "test.sh: FAILED: ${list%, }"
  exit 1
fi
echo "test.sh: every stage passed"

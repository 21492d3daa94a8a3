#!/usr/bin/env bash
# Replays a program's fuzz target on the seeds made from its end-to-end cases,
# on its kept corpus and on the inputs that once failed.
#
#   replay_program.sh REPLAY_BINARY E2E_PROGRAM_DIR SEED_DIR CORPUS_DIR REGRESSION_DIR FILE...
set -eu
replay=$1 cases=$2 seeds=$3 corpus=$4 regressions=$5
shift 5
bash "$(dirname "$0")/make_seeds.sh" "$cases" "$seeds" "$@"
inputs=("$seeds")
for dir in "$corpus" "$regressions"; do
  [ -d "$dir" ] && inputs+=("$dir")
done
exec "$replay" "${inputs[@]}"

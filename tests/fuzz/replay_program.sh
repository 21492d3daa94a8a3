#!/usr/bin/env bash
# Replays a program's fuzz target on the seeds made from its end-to-end cases
# and on the inputs that once failed.
#
#   replay_program.sh REPLAY_BINARY E2E_PROGRAM_DIR SEED_DIR REGRESSION_DIR FILE...
set -eu
replay=$1 cases=$2 seeds=$3 regressions=$4
shift 4
bash "$(dirname "$0")/make_seeds.sh" "$cases" "$seeds" "$@"
inputs=("$seeds")
[ -d "$regressions" ] && inputs+=("$regressions")
exec "$replay" "${inputs[@]}"

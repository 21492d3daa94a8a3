#!/usr/bin/env bash
# Builds the programs and runs the bundled example in a fresh working directory.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/polstrip/id.dat examples/polstrip/modes.id "$work/"
echo "== polstrip: id.dat minus the real pole of modes.id, in $work"
(cd "$work" && "$top/build/polstrip/polstrip")
echo "-- id.dat"; cat "$work/id.dat"
echo "-- modes.id"; cat "$work/modes.id"
echo "-- id_upd.dat"; cat "$work/id_upd.dat"

#!/usr/bin/env bash
# The fuzz targets of a fuzzing build and the inputs each starts from.
#
#   fuzz_inputs.sh BUILD_DIR                     every target, "name:file,file,..." a line
#                                                (listread has no files)
#   fuzz_inputs.sh BUILD_DIR ENTRY CORPUS_DIR    the directories target ENTRY (a line of the
#                                                above) is run on, one a line: CORPUS_DIR,
#                                                where new inputs go, first; then the seeds
#                                                made from the end-to-end cases, the corpus
#                                                kept in the tree and the inputs that once
#                                                failed
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$src/../.." && pwd)
if [ $# -eq 1 ]; then
  echo "listread:"
  grep -v '^$' "$build/tests/fuzz/fuzz_programs.txt"
  exit 0
fi
name=${2%%:*}
files=${2#*:}
echo "$3"
if [ -n "$files" ]; then
  IFS=, read -r -a list <<<"$files"
  bash "$src/make_seeds.sh" "$top/tests/e2e/$name" "$build/fuzz/seeds/$name" "${list[@]}" >&2
  echo "$build/fuzz/seeds/$name"
fi
for dir in "$src/corpus/$name" "$src/regressions/$name"; do
  [ -d "$dir" ] && echo "$dir"
done
exit 0

#!/usr/bin/env bash
# Lists the files of the tree that match the given patterns (git pathspecs
# such as '*.cpp'), one a line, relative to the top: the tracked files and
# the new ones not ignored, or every file outside the build folders when the
# tree is not a git checkout.
#
#   tree_files.sh PATTERN...
set -eu
cd "$(dirname "$0")/.." || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- "$@" | while IFS= read -r f; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
else
  names=()
  for p in "$@"; do
    [ ${#names[@]} -gt 0 ] && names+=(-o)
    names+=(-path "./$p")
  done
  find . \( -path './build*' -o -path ./out -o -path ./.git \) -prune -o -type f \( "${names[@]}" \) -print |
    sed 's|^\./||' | sort
fi

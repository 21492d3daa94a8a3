#!/usr/bin/env bash
# Formats every C++ source of the tree with .clang-format.
#
#   bash scripts/format.sh           rewrites the files that are not formatted
#   bash scripts/format.sh --check   only lists them: status 1 when there is one
#
# The style was measured with clang-format 14 (scripts/deps.sh installs it);
# another version may format a few constructs differently. CLANG_FORMAT names
# another binary.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac
tool=${CLANG_FORMAT:-clang-format}
command -v "$tool" >/dev/null 2>&1 || { echo "format: $tool is not installed (bash scripts/deps.sh installs it)" >&2; exit 2; }
version=$("$tool" --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
note=
[ "$version" = 14 ] || note="format: $tool is version ${version:-unknown}; the style is measured with 14"
trap '[ -z "$note" ] || echo "$note" >&2' EXIT

mapfile -t sources < <(bash scripts/tree_files.sh '*.cpp' '*.h' '*.hpp' '*.cc')
unformatted=()
for f in "${sources[@]}"; do
  "$tool" --style=file "$f" | cmp -s - "$f" || unformatted+=("$f")
done
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "format: clean (${#sources[@]} files)"
  exit 0
fi
if [ $check -eq 1 ]; then
  echo "format: ${#unformatted[@]} of ${#sources[@]} files not formatted (bash scripts/format.sh formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
"$tool" --style=file -i "${unformatted[@]}"
echo "format: formatted ${#unformatted[@]} of ${#sources[@]} files:"
printf '  %s\n' "${unformatted[@]}"

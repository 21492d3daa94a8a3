# The same points as one_iteration, six values spread over two lines per point:
# every result file must be the one of that case.
set -eu
other=$(dirname "$0")/../one_iteration/expected/files
for f in header.id fpar.id1 covar.id1 residu.id1 resu.id1; do
    cmp "$f" "$other/$f" || { echo "$f differs from the one-line-per-point run"; exit 1; }
done

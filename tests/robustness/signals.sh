#!/usr/bin/env bash
# Signals that end a run (SIGTERM, SIGINT, SIGHUP) while result temporaries
# `.NAME.XXXXXX` exist: the status says the signal ended the run (128 + n),
# no temporary is left, and every file of the directory is either as it was
# or as a normal run writes it. On the first base case of robustness.table:
#   rename:<k> <signal>   the signal comes (injected by strace) as the run is
#                         about to rename its k-th temporary over its result
#                         file ("last": the last one); that rename is not made
#   before <signal>       the same as the run first touches its first result
#                         file, when no temporary exists yet
#   ignored               SIGHUP ignored when the program starts (nohup) stays
#                         ignored: the run goes on to its normal end
# On each "blocks" case of the table:
#   pipe <signal>         standard output on a pipe nobody reads: the run
#                         blocks writing its trace; the signal is sent once a
#                         temporary exists
# Without an strace that can trace here only the pipe cases run, and the test
# ends with status 77 (skipped).
#
#   signals.sh PROGRAM_BINARY
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
bin=$(realpath "$1")
prog=$(basename "$bin")
mapfile -t results < <(results_of "$prog")
read -r base_case _ < <(bases_of "$prog")
[ -n "${base_case:-}" ] || { echo "no base of $prog"; exit 1; }

tmp=$(mktemp -d)
hold=
trap '[ -z "$hold" ] || exec {hold}>&-; chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT

# The three signals at their default action, as a user's shell starts a
# program (a background job of a script has SIGINT ignored).
defaults=(env "--default-signal=HUP,INT,TERM")
renames=rename,renameat,renameat2
tracing=0
strace -o /dev/null true 2>/dev/null && tracing=1

fails=0
tried=0
# The outcome of run $1 in directory $2: status $3 where $4 is wanted, the
# directory checked against snapshots $5 (before) and $6 (normal run).
verdict() {
  local problems=() left
  tried=$((tried + 1))
  [ "$3" -eq "$4" ] || problems+=("status $3, expected $4")
  left=$(cd "$2" && find . -maxdepth 1 -name '.*.??????' -printf '%P ')
  [ -z "$left" ] || problems+=("temporaries left: $left")
  old_or_new "$2" "" "$5" "$6" >"$tmp/diff" || problems+=("$(tr '\n' ';' <"$tmp/diff")")
  if [ ${#problems[@]} -gt 0 ]; then
    fails=$((fails + 1))
    echo "FAIL $prog $1:"
    printf '  %s\n' "${problems[@]}"
    echo "  standard error: $(head -c 400 "$tmp/err")"
  else
    echo "ok   $prog $1 (status $3)"
  fi
}

# A fresh copy of directory $1 in $tmp/run.
fresh_run() {
  chmod -R u+w "$tmp/run" 2>/dev/null
  rm -rf "$tmp/run"
  cp -R "$1" "$tmp/run"
}

# Runs the program in $tmp/run under strace with the options given (the
# leak check of a sanitizer build does not work under ptrace).
traced_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0")
traced() {
  (cd "$tmp/run" && exec strace -o "$tmp/strace.log" "$@" "${traced_env[@]}" "${defaults[@]}" "$bin" </dev/null \
    >/dev/null 2>"$tmp/err")
}

reference_run "$bin" "$base_case" "$prog" "$tmp" || exit 1
snapshot "$tmp/base" >"$tmp/base.snap"
snapshot "$tmp/ref" >"$tmp/ref.snap"

if [ $tracing -eq 1 ]; then
  fresh_run "$tmp/base"
  traced -e trace=$renames || { echo "the traced base run fails: $(head -c 400 "$tmp/err")"; exit 1; }
  count=$(grep -c '^rename' "$tmp/strace.log")
  moments=(1)
  [ "$count" -ge 2 ] && moments+=(2)
  [ "$count" -ge 3 ] && moments+=("$count")
  for k in "${moments[@]}"; do
    for sig in TERM INT HUP; do
      fresh_run "$tmp/base"
      traced -e trace=$renames -e inject=$renames:error=EINTR:signal=$sig:when="$k"
      status=$?
      name=rename:$k
      [ "$k" = "$count" ] && name="rename:$k (last)"
      verdict "$name SIG$sig" "$tmp/run" $status $((128 + $(kill -l $sig))) "$tmp/base.snap" "$tmp/ref.snap"
    done
  done

  fresh_run "$tmp/base"
  traced -P "${results[0]}" -e inject=all:error=EINTR:signal=TERM:when=1
  status=$?
  verdict "before SIGTERM" "$tmp/run" $status $((128 + $(kill -l TERM))) "$tmp/base.snap" "$tmp/base.snap"

  fresh_run "$tmp/base"
  (cd "$tmp/run" && exec strace -o "$tmp/strace.log" -e trace=$renames -e inject=$renames:signal=HUP:when=1 \
    "${traced_env[@]}" env --ignore-signal=HUP "$bin" </dev/null >/dev/null 2>"$tmp/err")
  status=$?
  verdict "ignored SIGHUP" "$tmp/run" $status 0 "$tmp/ref.snap" "$tmp/ref.snap"
else
  echo "skip $prog rename, before, ignored: strace cannot trace here (bash scripts/deps.sh installs it)"
fi

for c in $(table_lines blocks | awk -v p="$prog" '$2 == p { print $3 }'); do
  make_base "$c" "$tmp/$c.base" "$prog" || exit 1
  cp -R "$tmp/$c.base" "$tmp/$c.ref"
  run_in "$bin" "$tmp/$c.ref" "$tmp/$c.out" "$tmp/err" || { echo "the run $prog/$c fails"; exit 1; }
  snapshot "$tmp/$c.base" >"$tmp/$c.base.snap"
  snapshot "$tmp/$c.ref" >"$tmp/$c.ref.snap"
  rm -f "$tmp/stdout.pipe"
  mkfifo "$tmp/stdout.pipe"
  exec {hold}<>"$tmp/stdout.pipe"  # the reader that never reads
  for sig in TERM INT HUP; do
    fresh_run "$tmp/$c.base"
    (cd "$tmp/run" && exec "${defaults[@]}" "$bin" </dev/null >"$tmp/stdout.pipe" 2>"$tmp/err") &
    pid=$!
    # Once a temporary exists the run is bound to block with it open; a
    # bounded wait for it, then the signal.
    found=
    for ((i = 0; i < 600; i++)); do
      found=$(find "$tmp/run" -maxdepth 1 -name '.*.??????' -printf '%P\n' | head -n 1)
      [ -n "$found" ] && break
      sleep 0.1
    done
    if [ -n "$found" ]; then
      kill -s "$sig" "$pid"
      want=$((128 + $(kill -l $sig)))
    else
      echo "  no temporary appeared within a minute"
      kill -s KILL "$pid"
      want=-1
    fi
    wait "$pid"
    status=$?
    verdict "pipe:$c SIG$sig" "$tmp/run" $status $want "$tmp/$c.base.snap" "$tmp/$c.ref.snap"
  done
  exec {hold}>&-
  hold=
done

echo "$prog: $tried signalled run(s), $fails failure(s)"
[ $fails -eq 0 ] || exit 1
[ $tracing -eq 1 ] || exit 77

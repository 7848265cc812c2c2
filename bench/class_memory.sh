#!/usr/bin/env bash
# Peak resident memory and wall time of class runs, this build beside
# another (a build of the parent commit, say), each run RUNS times (default
# 3) in turn, A B A B ..., and the medians printed, one line per run and
# binary. The runs: Z_80 "/O" and Z_100 "/O /M" on every core, Z_72 "/O /M"
# on every core and on one; with a vandric-mpi binary also Z_100 "/O" on 3
# ranks of 5 threads on this machine (the peak is the ranks' sum). Peaks come
# from /usr/bin/time (GNU time); the whole process is timed.
#   bench/class_memory.sh [vandric] [other vandric] [vandric-mpi] [RUNS]
# An empty argument leaves that one out. A run whose peak may exceed the
# machine's memory (Z_100 "/O /M" took 6.9 GB with per-thread class tables)
# is left out with SKIP_LARGE=1.
set -euo pipefail
cd "$(dirname "$0")/.."
a=$(realpath "${1:-./build/release/vandric}")
b=${2:+$(realpath "$2")}
mpi=${3:+$(realpath "$3")}
runs=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run under GNU time: "wall seconds, peak KiB" on standard output.
timed() {
  (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null 2>&1) || echo "exit $?" >&2
  cat "$work/time" | tail -1
}

cases=("/G[80] /OFX /O" "/G[72] /OFX /O /M" "/G[72] /OFX /O /M /T1")
[[ "${SKIP_LARGE:-0}" == 1 ]] || cases+=("/G[100] /OFX /O /M")
for c in "${cases[@]}"; do
  read -r -a args <<< "$c"
  declare -A rows=()
  for ((r = 0; r < runs; ++r)); do
    for binary in "$a" ${b:+"$b"}; do rows[$binary]+="$(timed "$binary" "${args[@]}")"$'\n'; done
  done
  for binary in "$a" ${b:+"$b"}; do
    wall=$(printf '%s' "${rows[$binary]}" | awk 'NF { print $1 }' | median)
    peak=$(printf '%s' "${rows[$binary]}" | awk 'NF { print $2 }' | median)
    printf '%-28s %-50s wall %7.2f s  peak %8.1f MiB\n' "$c" "$binary" "$wall" "$(echo "$peak / 1024" | bc -l)"
  done
  unset rows
done

if [[ -n "$mpi" ]]; then
  walls=()
  peaks=()
  for ((r = 0; r < runs; ++r)); do
    start=$(date +%s.%N)
    (cd "$work" && mpirun --allow-run-as-root --oversubscribe --bind-to none -np 3 \
      /usr/bin/time -f 'rank %M' -a -o "$work/ranks.$r" "$mpi" '/G[100]' /OFX /O /T5 > /dev/null 2>&1)
    stop=$(date +%s.%N)
    walls+=("$(echo "$stop - $start" | bc -l)")
    peaks+=("$(awk '/^rank/ { s += $2 } END { print s }' "$work/ranks.$r")")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  printf '%-28s %-50s wall %7.2f s  peak %8.1f MiB (3 ranks summed)\n' "/G[100] /OFX /O, 3x /T5" "$mpi" "$wall" "$(echo "$peak / 1024" | bc -l)"
fi

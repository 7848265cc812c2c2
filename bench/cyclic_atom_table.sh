#!/usr/bin/env bash
# Regenerates data/cyclic_atoms_by_length.tsv: the number of atoms (minimal
# zero-sum sequences, without the atom "0") over Z_n by length, for n = 1 to
# N (default 100), one row per n, lengths as columns. Counted by the program
# itself on every core (by orbits); the wall time of each n goes to standard
# output.
#   bench/cyclic_atom_table.sh [N] [vandric binary]
set -euo pipefail
cd "$(dirname "$0")/.."
last=${1:-100}
binary=$(realpath "${2:-./build/release/vandric}")
out=data/cyclic_atoms_by_length.tsv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  printf 'n\ttotal'
  for ((l = 1; l <= last; ++l)); do printf '\tlength %d' "$l"; done
  printf '\n'
} > "$work/table.tsv"

for ((n = 1; n <= last; ++n)); do
  start=$(date +%s.%N)
  (cd "$work" && "$binary" "/G[$n]" /OFX "/OFS[stats.txt]" > /dev/null)
  stop=$(date +%s.%N)
  total=$(sed -n 's/^\([0-9]*\) total sequences found$/\1/p' "$work/stats.txt")
  row="$n	$total"
  for ((l = 1; l <= last; ++l)); do
    count=$(sed -n "s/^Length $l: \\([0-9]*\\) total sequences\$/\\1/p" "$work/stats.txt")
    row+="	${count:-0}"
  done
  printf '%s\n' "$row" >> "$work/table.tsv"
  awk -v n="$n" -v t="$total" -v a="$start" -v b="$stop" 'BEGIN { printf "Z_%d\t%s atoms\t%.2f s\n", n, t, b - a }'
done
mkdir -p data
mv "$work/table.tsv" "$out"
echo "wrote $out"

#!/usr/bin/env python3
"""Checks the index of the atoms of one length over Z_n for a range of n, and
writes the counts as data/index_length<L>.tsv.

The conjecture checked: every atom of length 4 over Z_n with gcd(n, 6) = 1
has index 1 (proved only in special cases: n prime, n a product of at most
two prime powers, ...). For every other n, and for length 5, the script
counts the atoms of each index. Each n is one count-only run of the program,
"/G[n] --index /BL<L> /BU<L> /OFX" on one thread (by orbits), the runs of
different n side by side on every core the script may use. Each n's counts
and wall time go to standard output as it finishes; the table, one row per
n from the first to the last of the range, in order, is written at the end,
and also when a time budget stops the script early (the rows up to the
first n not finished).

Table: tab-separated, a header row "n", "atoms of length L", "index 1", ...,
"index K" for K = L // 2, the largest index an atom of length L can have
(the sums over a generator g and over -g add up to L times n), then one row
per n.

  bench/index_check.py [--length=4] [--first=1] [--last=1000] [--coprime-to-6]
                       [--binary=FILE] [--jobs=N] [--budget=SECONDS] [--table=FILE]
"""
import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header(length):
    return ["n", "atoms of length %d" % length] + \
        ["index %d" % i for i in range(1, length // 2 + 1)]


def count(binary, n, length, work):
    """The atoms of the length over Z_n by index, and the run's wall time."""
    json_file = os.path.join(work, "z%d.json" % n)
    started = time.monotonic()
    subprocess.run([binary, "/G[%d]" % n, "--index", "/BL%d" % length, "/BU%d" % length,
                    "/OFX", "/T1", "--no-progress", "/OFS[/dev/null]", "--json=" + json_file],
                   stdout=subprocess.DEVNULL, check=True)
    seconds = time.monotonic() - started
    with open(json_file) as f:
        doc = json.load(f)
    os.remove(json_file)
    by_index = {}
    for entry in doc["indices"]["byLength"]:
        if entry["length"] == length:
            by_index[entry["index"]] = entry["atoms"]
    atoms = doc["atomsByLength"].get(str(length), 0)
    if sum(by_index.values()) != atoms:
        raise RuntimeError("Z_%d: the indices do not add up to the atoms" % n)
    return by_index, atoms, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--length", type=int, default=4)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--last", type=int, default=1000)
    parser.add_argument("--coprime-to-6", action="store_true",
                        help="only the n with gcd(n, 6) = 1 (and no table)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/release/vandric"))
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--budget", type=float, default=0,
                        help="seconds after which no further n is started (0: none)")
    parser.add_argument("--table", default=None)
    args = parser.parse_args()
    length = args.length
    table = args.table or os.path.join(ROOT, "data/index_length%d.tsv" % length)
    ns = [n for n in range(args.first, args.last + 1)
          if not args.coprime_to_6 or math.gcd(n, 6) == 1]
    indices = length // 2
    started = time.monotonic()
    rows = {}
    exceptions = []
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        # In order, so that a budget leaves the table's rows from the first n on.
        pending = {}
        queue = list(ns)
        while queue or pending:
            while queue and len(pending) < args.jobs and \
                    (args.budget <= 0 or time.monotonic() - started < args.budget):
                n = queue.pop(0)
                pending[pool.submit(count, args.binary, n, length, work)] = n
            if not pending:
                break
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                n = pending.pop(future)
                by_index, atoms, seconds = future.result()
                rows[n] = [n, atoms] + [by_index.get(i, 0) for i in range(1, indices + 1)]
                counts = ", ".join("index %d: %d" % (i, by_index.get(i, 0))
                                   for i in range(1, indices + 1))
                print("Z_%d: %d atoms of length %d; %s; %.2f s" % (n, atoms, length, counts, seconds),
                      flush=True)
                if length == 4 and math.gcd(n, 6) == 1 and atoms != by_index.get(1, 0):
                    exceptions.append(n)
            if args.budget > 0 and time.monotonic() - started >= args.budget:
                queue = []
    wall = time.monotonic() - started
    print("%d values of n in %.1f s on %d jobs" % (len(rows), wall, args.jobs))
    if length == 4:
        checked = [n for n in rows if math.gcd(n, 6) == 1]
        if exceptions:
            print("ATOMS OF LENGTH 4 OF INDEX ABOVE 1 over Z_n, gcd(n, 6) = 1: %s" % exceptions)
        else:
            print("every atom of length 4 has index 1 over the %d values of n coprime to 6" %
                  len(checked))
    if args.coprime_to_6:
        return 1 if exceptions else 0
    # The rows from the first n on, up to the first one not done.
    lines = ["\t".join(header(length))]
    for n in ns:
        if n not in rows:
            break
        lines.append("\t".join(str(v) for v in rows[n]))
    with open(table + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(table + ".tmp", table)
    print("%s: n = %d to %d" % (table, args.first, args.first + len(lines) - 2))
    return 1 if exceptions else 0


if __name__ == "__main__":
    sys.exit(main())

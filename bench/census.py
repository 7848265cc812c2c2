#!/usr/bin/env python3
"""Regenerates data/abelian_atoms_by_length.tsv, the census of the atoms (minimal
zero-sum sequences, without the atom "0") of every finite abelian group of
order 1 to 128, by length, with the Davenport constant and the cross numbers.

One row per group Z_m1+...+Z_mk in invariant-factor form (m1 | m2 | ... | mk,
m1 > 1; the trivial group is "1"), ordered by the order and then by the
moduli. Every row comes from one count-only run of the program with "/C" (on
every core, by orbits): the counts by length and the cross numbers together.

Resumable: rows already in the table are skipped, each group of more than 64
elements runs with a checkpoint in the work directory (resumed when one is
there), and the table is rewritten, whole and in order, as each row finishes,
so a stopped regeneration loses at most a checkpoint interval and the table
can be committed at any time. The cheap rows run first: every group of at
most 64 elements, then the larger ones by D*(G), then by order, in passes:
a run that outlasts its pass's budget (20 s, then 600 s) is stopped with its
checkpoint and resumed in the next pass, where the groups left go by the
time that their last run's progress estimate says they still need, the
shortest first. The wall time of each row, over all
its runs, goes to standard output (and to times.tsv in the work directory).
SIGTERM or SIGINT stops the run going on with its checkpoint, then the script.

  bench/census.py [--binary=FILE] [--work=DIR] [--table=FILE] [--max-order=N]
                  [--budgets=SECONDS,...]
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

LENGTHS = 128  # length columns: D(Z_128) = 128 is the longest atom of the census
HEADER = ["order", "moduli", "total", "D*(G)", "D(G)", "K*(G)",
          "largest cross number", "smallest cross number", "k(G)"] + \
         ["length %d" % l for l in range(1, LENGTHS + 1)]


def chains(n, d):
    """Invariant-factor forms of product n whose first modulus d divides."""
    for m in range(2, n + 1):
        if n % m or m % d:
            continue
        if m == n:
            yield (m,)
        else:
            for rest in chains(n // m, m):
                yield (m,) + rest


def groups(max_order):
    out = [(1,)]
    for n in range(2, max_order + 1):
        out += sorted(chains(n, 1))
    return out


def order(moduli):
    p = 1
    for m in moduli:
        p *= m
    return p


def davenport_lower(moduli):
    return 1 + sum(m - 1 for m in moduli)


def name(moduli):
    """Z_2^4+Z_6 for (2, 2, 2, 2, 6)."""
    parts, i = [], 0
    while i < len(moduli):
        j = i
        while j < len(moduli) and moduli[j] == moduli[i]:
            j += 1
        parts.append("Z_%d" % moduli[i] + ("^%d" % (j - i) if j - i > 1 else ""))
        i = j
    return "+".join(parts)


def key(moduli):
    return (order(moduli), moduli)


def read_table(path):
    rows = {}
    if os.path.exists(path):
        with open(path) as f:
            lines = f.read().splitlines()
        if lines and lines[0].split("\t") != HEADER:
            sys.exit("%s: not a census table (its header differs)" % path)
        for line in lines[1:]:
            fields = line.split("\t")
            rows[tuple(int(m) for m in fields[1].split())] = line
    return rows


def write_table(path, rows):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\t".join(HEADER) + "\n")
        for moduli in sorted(rows, key=key):
            f.write(rows[moduli] + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def row_of(moduli, report):
    """The table row of a run's JSON report."""
    by_length = {int(l): c for l, c in report["atomsByLength"].items()}
    if any(l > LENGTHS for l in by_length):
        sys.exit("%s: an atom longer than %d" % (name(moduli), LENGTHS))
    cross = report["crossNumbers"]
    # The trivial group's only atom is "0", which the counts leave out: its D(G)
    # is 1 all the same, and no atom that is counted has a cross number.
    longest = report["longestAtomFound"] or 1
    fields = [order(moduli), " ".join(map(str, moduli)), report["atoms"],
              davenport_lower(moduli), longest, cross["conjecturedLargest"],
              cross["largest"] or "-", cross["smallest"] or "-",
              cross["littleCrossNumber"]]
    fields += [by_length.get(l, 0) for l in range(1, LENGTHS + 1)]
    return "\t".join(map(str, fields))


# The run going on, which SIGTERM or SIGINT to this script stops with its
# checkpoint before the script ends.
current = None
stopping = False


def stop(signum, frame):
    global stopping
    stopping = True
    if current is not None and current.poll() is None:
        current.send_signal(signal.SIGTERM)


def run(binary, moduli, work, budget):
    """Counts one group in its own directory of work. Returns its JSON report,
    or None when a group with a checkpoint ran out of its budget of seconds:
    the run is then stopped with SIGTERM, which leaves its state in the
    checkpoint for a later pass to resume."""
    d = os.path.join(work, "_".join(map(str, moduli)))
    os.makedirs(d, exist_ok=True)
    cmd = [binary, "/G[%s]" % " ".join(map(str, moduli)), "/OFX", "/C",
           "/OFS[stats.txt]", "--json=row.json"]
    keeps = order(moduli) > 64
    if keeps:
        # The progress line, which goes to stderr.txt, estimates the part of
        # the search done: a run set aside leaves an estimate of its rest.
        ckpt = os.path.join(d, "row.ckpt")
        cmd.append(("--resume=" if os.path.exists(ckpt) else "--checkpoint=") + ckpt)
        cmd.append("--progress")
    else:
        cmd.append("--no-progress")
    start = time.monotonic()
    with open(os.path.join(d, "stdout.txt"), "w") as out, \
            open(os.path.join(d, "stderr.txt"), "w") as err:
        global current
        child = current = subprocess.Popen(cmd, cwd=d, stdout=out, stderr=err)
        try:
            rc = child.wait(timeout=budget if keeps else None)
        except subprocess.TimeoutExpired:
            child.send_signal(signal.SIGTERM)
            rc = child.wait()
            if rc == 143:
                note_rest(d, time.monotonic() - start)
                return None
        if rc == 143 and stopping:
            note_rest(d, time.monotonic() - start)
            return None
    if rc != 0:
        sys.exit("%s: exit %d (see %s)" % (name(moduli), rc, d))
    with open(os.path.join(d, "row.json")) as f:
        return json.load(f)


def note_rest(d, seconds):
    """Keeps the seconds a run set aside would still need, had it gone on at
    the pace of its last run: that run did the part x of what it began with
    (its last progress estimate) in the given seconds."""
    with open(os.path.join(d, "stderr.txt"), errors="replace") as f:
        found = re.findall(r"about ([0-9.]+)% (?:of the rest )?done", f.read())
    x = float(found[-1]) / 100 if found else 0.0
    rest = seconds * (1 - x) / x if x > 0 else float("inf")
    with open(os.path.join(d, "rest"), "w") as f:
        f.write("%.1f\n" % rest)


def rest_of(work, moduli):
    """The seconds note_rest last estimated for a group (0 if none)."""
    path = os.path.join(work, "_".join(map(str, moduli)), "rest")
    return float(open(path).read()) if os.path.exists(path) else 0.0


def spent(work, moduli, seconds=0.0):
    """The wall seconds a group's runs took so far, over every pass and every
    start of this script, with the given seconds added."""
    path = os.path.join(work, "_".join(map(str, moduli)), "seconds")
    before = float(open(path).read()) if os.path.exists(path) else 0.0
    with open(path, "w") as f:
        f.write("%.3f\n" % (before + seconds))
    return before + seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=os.path.join(here, "..", "build", "release", "vandric"))
    ap.add_argument("--work", default=os.path.join(os.getcwd(), "census-work"),
                    help="runs' files and checkpoints (keep it outside the repository)")
    ap.add_argument("--table", default=os.path.join(here, "..", "data",
                                                   "abelian_atoms_by_length.tsv"))
    ap.add_argument("--max-order", type=int, default=128)
    ap.add_argument("--budgets", default="20,600",
                    help="seconds a run with a checkpoint may take in each pass but the last")
    args = ap.parse_args()
    if not 1 <= args.max_order <= LENGTHS:
        sys.exit("--max-order must be 1 to %d" % LENGTHS)
    binary = os.path.abspath(args.binary)
    table = os.path.abspath(args.table)
    os.makedirs(args.work, exist_ok=True)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    todo = groups(args.max_order)
    todo.sort(key=lambda g: (order(g) > 64, davenport_lower(g) if order(g) > 64 else 0,
                             key(g)))
    done = read_table(table)
    total = 0.0
    # Passes of growing budgets: a group that outlasts one is stopped with a
    # checkpoint and taken up again in the next pass, after every group that
    # finished within it, so the cheap rows are in the table first, whatever
    # the guess of the order above made of them.
    for number, budget in enumerate([float(b) for b in args.budgets.split(",") if b] + [None]):
        if number > 0:
            # After the first pass, the groups left go by the time their
            # last run estimated they still need, the shortest first.
            todo.sort(key=lambda g: rest_of(args.work, g))
        for moduli in todo:
            if stopping:
                sys.exit(143)
            if moduli in done:
                continue
            start = time.monotonic()
            report = run(binary, moduli, args.work, budget)
            seconds = time.monotonic() - start
            total += seconds
            os.makedirs(os.path.join(args.work, "_".join(map(str, moduli))), exist_ok=True)
            overall = spent(args.work, moduli, seconds)
            if report is None and stopping:
                print("%s\tstopped after %.0f s (%.0f s in all), its checkpoint kept; run the "
                      "same command to go on" % (name(moduli), seconds, overall), flush=True)
                sys.exit(143)
            if report is None:
                print("%s\tset aside after %.0f s (%.0f s in all), its checkpoint kept" %
                      (name(moduli), seconds, overall), flush=True)
                continue
            done = read_table(table)  # another writer's rows stay
            done[moduli] = row_of(moduli, report)
            write_table(table, done)
            line = "%s\t%d atoms\t%.2f s" % (name(moduli), report["atoms"], overall)
            print(line, flush=True)
            with open(os.path.join(args.work, "times.tsv"), "a") as f:
                f.write(line + "\n")
    print("%d of %d rows in %s; %.1f s this run" %
          (len(done), len(groups(args.max_order)), table, total), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Python module beside the console program, whole processes, medians.

  bench/python_module.py --module-dir build/python/python --binary build/release/vandric [--runs 5]

Two comparisons, each run in turn (module, console, module, console, ...):
- every atom of Z_40 iterated in Python, doing nothing with them, against the
  console program writing the sequence file of Z_40;
- Z_64 counted through the module against the console program's count (/OFX).
Each figure is a whole process from its start to its exit: wall seconds and
peak resident size (the children's rusage).
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, cwd, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_maxrss / 1024, (after.ru_utime - before.ru_utime) + (
        after.ru_stime - before.ru_stime)


def compare(name, a, b, runs, cwd, env):
    figures = {a[0]: [], b[0]: []}
    for _ in range(runs):
        for label, command in (a, b):
            figures[label].append(run(command, cwd, env))
    print(name)
    for label, rows in figures.items():
        walls = [r[0] for r in rows]
        cpus = [r[2] for r in rows]
        print(f"  {label:34s} wall median {statistics.median(walls):7.3f} s "
              f"(min {min(walls):.3f}, max {max(walls):.3f}), cpu median "
              f"{statistics.median(cpus):7.3f} s")
    ratio = [x[0] / y[0] for x, y in zip(figures[a[0]], figures[b[0]])]
    print(f"  wall ratio, pair by pair: median {statistics.median(ratio):.3f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    env = dict(os.environ, PYTHONPATH=os.path.abspath(args.module_dir))
    binary = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory() as cwd:
        iterate = ("import vandric\n"
                   "for _ in vandric.atoms([40]):\n"
                   "    pass\n")
        compare("Every atom of Z_40",
                ("python: for atom in atoms([40])", [args.python, "-c", iterate]),
                ("console: /G[40] writing 40.txt", [binary, "/G[40]", "--no-progress"]),
                args.runs, cwd, env)
        compare("Z_64 counted",
                ("python: count([64])", [args.python, "-c", "import vandric; vandric.count([64])"]),
                ("console: /G[64] /OFX", [binary, "/G[64]", "/OFX", "--no-progress"]),
                args.runs, cwd, env)


if __name__ == "__main__":
    main()

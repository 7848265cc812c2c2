#!/usr/bin/env python3
"""How closely the progress estimate follows the search.

Runs each group with VANDRIC_PROGRESS_LOG set (see src/app/progress_log.h),
which records at every report the estimate and the nodes searched so far, and
at the end the nodes searched in all; the true part of the nodes done at a
report is its nodes over the total. Prints, for each run, the worst gap
between the estimate and that part, in percentage points, over the reports
after the first tenth of the run (by time), and where it was.

    bench/progress_accuracy.py [--binary B] [--baseline B0] [--threads N] [GROUP ...]

GROUP is one run's arguments as one string, e.g. "/G[110]" or
"/G[2 2 2 2 2 2 2 2] /BU7"; by default Z_100, Z_110 and Z_2^8 "/BU7", which
count by orbits. With --baseline the same runs are made with a second build
too, one after the other.

On 4 threads of a shared 15-core machine, against the estimate before the
child that repeats its node's last term weighed more and a child's growth
shrank with its subsums (worst gap after the first tenth, in points):

    Z_100                 -13.9 (42.4% shown at 56.3% of the nodes)  now -6.1
    Z_110                 -20.7 (25.5% shown at 46.2%)               now -9.5
    Z_2^8 /BU7            no redraw (the run ends in 0.1 s)
    whole trees (--plain-search, 2 threads): Z_64 +1.9 now +2.6, Z_3^4 -3.3
    now -2.6, Z_6+Z_12 -1.5 now +3.4, Z_2^7 now -1.3
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

DEFAULT_GROUPS = ["/G[100]", "/G[110]", "/G[2 2 2 2 2 2 2 2] /BU7"]


def measure(binary, arguments, threads, work):
    log = os.path.join(work, "progress.log")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, VANDRIC_PROGRESS_LOG=log)
    command = [binary] + shlex.split(arguments) + ["/OFX", "/T%d" % threads, "--no-progress"]
    subprocess.run(command, cwd=work, env=env, check=True, stdout=subprocess.DEVNULL)
    reports = []
    end = None
    with open(log) as f:
        for line in f:
            fields = line.split()
            if fields[0] == "end":
                end = (float(fields[1]), int(fields[2]))
            else:
                reports.append((float(fields[0]), int(fields[1]), float(fields[2])))
    if end is None:
        sys.exit("%s: the log has no end line; does the build record it?" % binary)
    seconds, total = end
    worst = None
    for at, nodes, done in reports:
        if at < seconds / 10:
            continue
        true = nodes / total
        gap = (done - true) * 100
        if worst is None or abs(gap) > abs(worst[0]):
            worst = (gap, at, true, done)
    return seconds, len(reports), worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "release", "vandric"))
    parser.add_argument("--baseline", help="a second build to measure beside the first")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("groups", nargs="*", default=DEFAULT_GROUPS)
    args = parser.parse_args()
    builds = [("new", args.binary)] + ([("base", args.baseline)] if args.baseline else [])
    print("%-28s %-5s %8s %7s %9s %s" % ("run", "build", "seconds", "reports", "worst gap",
                                        "(at s: estimate vs nodes done)"))
    with tempfile.TemporaryDirectory() as work:
        for group in args.groups:
            for name, binary in builds:
                seconds, count, worst = measure(binary, group, args.threads, work)
                if worst is None:
                    print("%-28s %-5s %8.1f %7d %9s" % (group, name, seconds, count, "-"))
                    continue
                gap, at, true, done = worst
                print("%-28s %-5s %8.1f %7d %+8.1f  (at %.1f s: %.1f%% vs %.1f%%)" %
                      (group, name, seconds, count, gap, at, done * 100, true * 100))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole-process timings of two doril programs on the benchmark problems.

    bench/time_runs.py REFERENCE_DORIL NEW_DORIL [--pairs N] [--scale S] [--only TEXT]
                       [--verbose] [--cpu N]

Runs `doril --batch` on the four benchmark problems (bench/problems, with
their history counts scaled up), the two programs alternately (pairs of runs,
the order swapped in every other pair, so both see the same machine load),
the screen going to a pipe as it does under a script (or, with --screen null,
to /dev/null). On a shared machine
--cpu keeps both programs on one processor, which steadies the pairs a lot.
Prints the median wall time of each program, the median of the per-pair
ratios new / reference, and the load average before and after. Nothing here
is a test.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROBLEMS = os.path.join(HERE, "problems")
DATA = os.path.join(HERE, "..", "data")

# problem file, histories at scale 1
CASES = [
    ("no-shield-20x50", 2_000_000),
    ("concrete-60cm", 500_000),
    ("iron-lead-6mev-pentagon", 500_000),
    ("iron-lead-20mev", 500_000),
]


def prepare(directory, problem, histories):
    for name in os.listdir(PROBLEMS):
        shutil.copy(os.path.join(PROBLEMS, name), directory)
    for name in ("LOWGAM.DAT", "HIGHGAM.DAT"):
        shutil.copy(os.path.join(DATA, name), directory)
    with open(os.path.join(PROBLEMS, problem + ".inp")) as source:
        lines = source.read().splitlines()
    lines[0] = str(histories)
    with open(os.path.join(directory, "doril.inp"), "w") as target:
        target.write("\n".join(lines) + "\n")


def timed_run(program, directory, screen):
    start = time.perf_counter()
    result = subprocess.run([program, "--batch"], cwd=directory, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE if screen == "pipe" else subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit(f"{program} failed in {directory}: {result.stderr.decode()}")
    with open(os.path.join(directory, "doril.out"), "rb") as report:
        return elapsed, report.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("candidate")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", help="run only the problems whose name holds this text")
    parser.add_argument("--verbose", action="store_true", help="print every pair")
    parser.add_argument("--screen", choices=["pipe", "null"], default="pipe",
                        help="where the screen goes: a pipe read by this script, or /dev/null")
    parser.add_argument("--cpu", type=int,
                        help="run every program on this processor only (steadier on a shared machine)")
    arguments = parser.parse_args()
    programs = [os.path.abspath(arguments.reference), os.path.abspath(arguments.candidate)]
    if arguments.cpu is not None:
        os.sched_setaffinity(0, {arguments.cpu})
    print(f"load average before: {os.getloadavg()}")
    print(f"{'problem':26} {'histories':>10} {'reference s':>12} {'new s':>8} {'new/ref':>8}")
    with tempfile.TemporaryDirectory(prefix="doril-time-") as work:
        for problem, histories in CASES:
            if arguments.only and arguments.only not in problem:
                continue
            histories = int(histories * arguments.scale)
            directory = os.path.join(work, problem)
            os.mkdir(directory)
            prepare(directory, problem, histories)
            times = ([], [])
            ratios = []
            for pair in range(arguments.pairs):
                order = (0, 1) if pair % 2 == 0 else (1, 0)
                elapsed = {}
                reports = {}
                for side in order:
                    elapsed[side], reports[side] = timed_run(programs[side], directory,
                                                             arguments.screen)
                if reports[0] != reports[1]:
                    raise SystemExit(f"{problem}: the two programs wrote different reports")
                times[0].append(elapsed[0])
                times[1].append(elapsed[1])
                ratios.append(elapsed[1] / elapsed[0])
                if arguments.verbose:
                    print(f"  pair {pair + 1}: {elapsed[0]:.3f} {elapsed[1]:.3f} "
                          f"{elapsed[1] / elapsed[0]:.3f} load {os.getloadavg()[0]:.1f}")
            print(f"{problem:26} {histories:>10} {statistics.median(times[0]):>12.3f} "
                  f"{statistics.median(times[1]):>8.3f} {statistics.median(ratios):>8.3f}")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()

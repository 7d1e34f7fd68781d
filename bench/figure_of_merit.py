#!/usr/bin/env python3
"""Figure of merit of the analog and the weighted game behind thick shields.

    bench/figure_of_merit.py DORIL [--threads N] [--seeds K] [--set fom|deep]
                             [--scale S] [--only TEXT]

Runs `doril run` (the parallel engine, N threads, default 8) on problems made
here: an open silo of 75 degrees, the lower face of the shield 2 m above the
source, detectors 1 m above it every 100 m out to 1 km, 20 energy bins.
For each shield and game it runs K seeds (default 4) with a fixed number of
histories and prints, at 100, 300 and 1000 m, the mean dose, the relative
error (the root mean square of the runs' errors), the mean wall time and the
figure of merit 1 / (rel_err^2 x seconds), and the ratio of the two games'
figures. A game that scores nothing at a distance has no figure there ("no
score"). The histories scale with --scale.

--set fom (default): 60, 100 and 150 cm of concrete at 1.25 MeV and 25 cm of
lead at 1.25 MeV, both games. --set deep: shields of about 30 mean free paths
at the source energy, the weighted game only, histories chosen for a few
seconds on 8 cores; it prints histories per second and the error reached.
Nothing here is a test; the machine's load moves the times.
"""
import argparse
import csv
import math
import os
import subprocess
import tempfile
import time

# name, energy MeV, materials (lower upper), thicknesses cm, analog histories,
# weighted histories
FOM_SET = [
    ("concrete 60 cm, 1.25 MeV", 1.25, "2 0", "60 0", 4_000_000, 1_000_000),
    ("concrete 100 cm, 1.25 MeV", 1.25, "2 0", "100 0", 10_000_000, 1_000_000),
    ("concrete 150 cm, 1.25 MeV", 1.25, "2 0", "150 0", 10_000_000, 1_000_000),
    ("lead 25 cm, 1.25 MeV", 1.25, "4 0", "25 0", 10_000_000, 1_000_000),
]
DEEP_SET = [
    ("concrete 200 cm, 1.25 MeV", 1.25, "2 0", "200 0", 0, 2_000_000),
    ("concrete 150 cm, 0.662 MeV", 0.662, "2 0", "150 0", 0, 2_000_000),
    ("concrete 120 cm, 6 MeV", 6.0, "2 0", "120 0", 0, 2_000_000),
    ("iron 40 cm, 1.25 MeV", 1.25, "3 0", "40 0", 0, 2_000_000),
    ("lead 25 cm, 1.25 MeV", 1.25, "4 0", "25 0", 0, 2_000_000),
    ("concrete 60 cm + lead 10 cm, 1.25 MeV", 1.25, "2 4", "60 10", 0, 2_000_000),
]
DISTANCES = ["100", "300", "1000"]


def problem_file(directory, energy, materials, thicknesses):
    path = os.path.join(directory, "p.inp")
    lines = ["1000", "20", str(energy), materials, thicknesses, "0.00122", "2 1", "1000", "9",
             "1", "75"]
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    return path


def run(doril, directory, path, histories, threads, seed, weighted):
    table = os.path.join(directory, "out.csv")
    words = [doril, "run", path, "--histories", str(histories), "--threads", str(threads),
             "--seed", str(seed), "--quiet", "--csv", table]
    if weighted:
        words.append("--variance-reduction")
    start = time.monotonic()
    subprocess.run(words, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    rows = {}
    with open(table, newline="") as f:
        for row in csv.DictReader(f):
            rel = row["rel_uncertainty"]  # empty where nothing was scored
            rows[row["distance_m"]] = (float(row[list(row)[1]]), float(rel) if rel else math.nan)
    return seconds, rows


def measure(doril, directory, path, histories, threads, seeds, weighted):
    times, doses, squares = [], {d: [] for d in DISTANCES}, {d: [] for d in DISTANCES}
    for seed in range(1, seeds + 1):
        seconds, rows = run(doril, directory, path, histories, threads, seed, weighted)
        times.append(seconds)
        for d in DISTANCES:
            dose, rel = rows[d]
            doses[d].append(dose)
            squares[d].append(rel * rel)
    wall = sum(times) / len(times)
    result = {}
    for d in DISTANCES:
        mean = sum(doses[d]) / len(doses[d])
        if mean == 0 or any(math.isnan(s) for s in squares[d]):
            result[d] = (mean, None, None)
        else:
            rel2 = sum(squares[d]) / len(squares[d])
            result[d] = (mean, math.sqrt(rel2), 1.0 / (rel2 * wall))
    return wall, result


def show(name, game, histories, wall, result):
    cells = []
    for d in DISTANCES:
        mean, rel, fom = result[d]
        if rel is None:
            cells.append(f"{d} m: no score")
        else:
            cells.append(f"{d} m: {mean:.3e} +-{100 * rel:.2f}% FOM {fom:.3g}")
    print(f"{name:40s} {game:8s} {histories:>10d} {wall:7.2f} s  {histories / wall:10.3g}/s  "
          + "  ".join(cells), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("doril")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seeds", type=int, default=4)
    parser.add_argument("--set", choices=["fom", "deep"], default="fom")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", help="run only the shields whose name holds this text")
    args = parser.parse_args()
    doril = os.path.abspath(args.doril)
    print(f"load average before: {os.getloadavg()}")
    with tempfile.TemporaryDirectory() as directory:
        for name, energy, materials, thicknesses, analog, weighted in (
                FOM_SET if args.set == "fom" else DEEP_SET):
            if args.only and args.only not in name:
                continue
            path = problem_file(directory, energy, materials, thicknesses)
            figures = {}
            for game, histories, flag in (("analog", analog, False),
                                          ("weighted", weighted, True)):
                histories = int(histories * args.scale)
                if histories <= 0:
                    continue
                wall, result = measure(doril, directory, path, histories, args.threads,
                                       args.seeds, flag)
                show(name, game, histories, wall, result)
                figures[game] = result
            if len(figures) == 2:
                ratios = []
                for d in DISTANCES:
                    a, w = figures["analog"][d][2], figures["weighted"][d][2]
                    ratios.append(f"{d} m: " + ("analog no score" if a is None or w is None
                                                 else f"{w / a:.3g}"))
                print(f"{'':40s} weighted / analog figure of merit: " + "  ".join(ratios))
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()

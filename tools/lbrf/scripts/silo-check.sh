#!/bin/sh
# The program's dose for an open 75-degree silo without shield (detectors
# 1 m above the source at 100-700 m) at 0.662, 1.25 and 6 MeV, computed by
# `doril --batch` with the committed response files of a set, next to the
# cone integral of the check Monte Carlo response that doril_lbrf wrote into
# that set's lbrf-silo.tsv.
#
# Usage, from the repository root, after a build in BUILD (default build):
#   sh tools/lbrf/scripts/silo-check.sh [BUILD [SET]]
# SET is a folder of data/ (ambient-dose-equivalent, say); without it the
# main set in data/. The over-ground sets hold for detectors 1 m below the
# beam's origin and have their own check (ground-check.sh).
set -e
build=${1:-build}
set_dir=data${2:+/$2}
case "$2" in
  *over-ground*) echo "silo-check.sh: $2 is an over-ground set; use tools/lbrf/scripts/ground-check.sh" >&2; exit 2 ;;
esac
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$set_dir/LOWGAM.DAT" "$set_dir/HIGHGAM.DAT" "$work"
echo "| E (MeV) | x (m) | program | cone integral of the Monte Carlo | program / Monte Carlo | program's uncertainty |"
echo "|---|---|---|---|---|---|"
for e in 0.662 1.25 6; do
  # 10^7 histories, 10 energy bins, no shield, air 0.0012 g/cm3, source at
  # 0 m and detectors at 1 m, farthest detector 700 m and 6 between, silo
  # of 75 degrees half-angle.
  printf '%15d\n%15d\n%10.3f\n 0         0\n      0.00       0.00\n   1.200E-03\n      0.00       1.00\n    700.00\n  6\n 1\n     75.00\n' \
    10000000 10 "$e" > "$work/doril.inp"
  (cd "$work" && "$root/$build/doril" --batch < /dev/null > screen.txt 2>&1)
  awk -v e="$e" '
    FNR == NR { if ($1 == e) mc[$2] = $3; next }
    /X\(m\)/ { table = 1; next }
    { gsub(/\r/, "") }
    table && NF >= 5 && $1 + 0 > 0 { printf "| %s | %g | %.4e | %.4e | %.3f | %s |\n", e, $1, $3, mc[$1 + 0], $3 / mc[$1 + 0], $5 }' \
    "$set_dir/lbrf-silo.tsv" "$work/doril.out"
done

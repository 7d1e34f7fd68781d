#!/bin/sh
# The ratio of the dose over the ground to the dose in infinite air for an
# open 75-degree silo without shield at 0.662, 1.25 and 6 MeV, 100-1000 m:
# the program's (`doril --batch` with an over-ground set and with the
# infinite-air set, source 2 m and detectors 1 m above the ground, so the
# detectors 1 m below the source) next to the direct Monte Carlo's in that
# data/over-ground/direct-silo.tsv (written by doril_lbrf --direct-silo).
#
# Usage, from the repository root, after a build in BUILD (default build):
#   sh tools/lbrf/scripts/ground-check.sh [BUILD [SET [AIRSET [QUANTITY]]]]
# SET defaults to over-ground, AIRSET to the main set (data/), QUANTITY
# (the direct-silo.tsv column) to air-dose.
set -e
build=${1:-build}
set_dir=data/${2:-over-ground}
air_dir=data${3:+/$3}
quantity=${4:-air-dose}
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ground" "$work/air"
cp "$set_dir/LOWGAM.DAT" "$set_dir/HIGHGAM.DAT" "$work/ground"
cp "$air_dir/LOWGAM.DAT" "$air_dir/HIGHGAM.DAT" "$work/air"
echo "| E (MeV) | x (m) | program, over ground | program, infinite air | program's ratio | direct Monte Carlo's ratio | difference |"
echo "|---|---|---|---|---|---|---|"
for e in 0.662 1.25 6; do
  # 10^7 histories, 10 energy bins, no shield, air 0.0012 g/cm3, detectors
  # 1 m below the source, farthest 1000 m and 9 between, silo of 75 degrees.
  for medium in ground air; do
    printf '%15d\n%15d\n%10.3f\n 0         0\n      0.00       0.00\n   1.200E-03\n      0.00      -1.00\n   1000.00\n  9\n 1\n     75.00\n' \
      10000000 10 "$e" > "$work/$medium/doril.inp"
    (cd "$work/$medium" && "$root/$build/doril" --batch < /dev/null > screen.txt 2>&1)
  done
  awk -v e="$e" -v q="$quantity" '
    FILENAME == ARGV[1] { if ($1 == e && $3 == q) mc[$2] = $8; next }
    /X\(m\)/ { table[FILENAME] = 1; next }
    { gsub(/\r/, "") }
    table[FILENAME] && NF >= 5 && $1 + 0 > 0 {
      if (FILENAME == ARGV[2]) g[$1 + 0] = $3; else a[$1 + 0] = $3
    }
    END {
      for (x = 100; x <= 1000; x += 100)
        printf "| %s | %g | %.4e | %.4e | %.3f | %.3f | %+.3f |\n", e, x, g[x], a[x], g[x] / a[x], mc[x], g[x] / a[x] - mc[x]
    }' data/over-ground/direct-silo.tsv "$work/ground/doril.out" "$work/air/doril.out"
done

#!/bin/sh
# `doril run` on an open 75-degree silo without shield (detectors 1 m above
# the source, 100-2000 m) at 0.662, 1.25 and 6 MeV, with the set's exact
# response table (the default) and with its fit files (--response fit), next
# to the cone integral of the set's check Monte Carlo response (the table's
# own, lbrf-table-check.tsv, where the set keeps one apart, else lbrf-check.tsv;
# ln R linear between its angles and distances, 150 polar and 300 azimuth
# steps), with the response uncertainty doril run reports.
#
# Usage, from the repository root, after a build in BUILD (default build):
#   sh tools/lbrf/scripts/table-silo-check.sh [BUILD [SET [HISTORIES]]]
# SET is a folder of data/ (ambient-dose-equivalent, say); without it the
# main set in data/. HISTORIES defaults to 4000000.
set -e
build=${1:-build}
set_dir=data${2:+/$2}
histories=${3:-4000000}
case "$2" in
  *over-ground*) echo "table-silo-check.sh: $2 is an over-ground set, for detectors 1 m below the beam's origin" >&2; exit 2 ;;
esac
check=$set_dir/lbrf-check.tsv
[ -f "$set_dir/lbrf-table-check.tsv" ] && check=$set_dir/lbrf-table-check.tsv
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
distances=100,200,300,500,700,1000,1250,1500,1750,2000
echo "| E (MeV) | x (m) | cone integral of the Monte Carlo | table / Monte Carlo | table's response uncertainty | statistics | fit / Monte Carlo | fit's response uncertainty |"
echo "|---|---|---|---|---|---|---|---|"
for e in 0.662 1.25 6; do
  printf '%15d\n%15d\n%10.3f\n 0         0\n      0.00       0.00\n   1.200E-03\n      0.00       1.00\n   2000.00\n  9\n 1\n     75.00\n' \
    "$histories" 10 "$e" > "$work/silo.inp"
  "$root/$build/doril" run "$work/silo.inp" --data "$set_dir" --distances "$distances" \
    --units rad --quiet --csv "$work/table.csv" > /dev/null
  "$root/$build/doril" run "$work/silo.inp" --data "$set_dir" --distances "$distances" \
    --units rad --quiet --csv "$work/fit.csv" --response fit > /dev/null
  tr -d '\r' < "$work/table.csv" > "$work/t.csv"
  tr -d '\r' < "$work/fit.csv" > "$work/f.csv"
  awk -F'\t' -v e="$e" -v list="$distances" '
    function bracket(axis, n, v,    i) {
      for (i = 1; i < n - 1 && v > axis[i + 1]; ++i) {}
      lower = i
      t = (v - axis[i]) / (axis[i + 1] - axis[i])
      if (t < 0) t = 0
      if (t > 1) t = 1
      return t
    }
    function lnr(a, x,    ta, tx, ia, ix) {
      ta = bracket(angles, na, a); ia = lower
      tx = bracket(dists, nd, x); ix = lower
      return (1 - ta) * ((1 - tx) * v[ia, ix] + tx * v[ia, ix + 1]) + \
             ta * ((1 - tx) * v[ia + 1, ix] + tx * v[ia + 1, ix + 1])
    }
    FNR == 1 { next }
    $1 + 0 == e + 0 {
      if (!($2 in ai)) { ai[$2] = ++na; angles[na] = $2 + 0 }
      if (!($3 in di)) { di[$3] = ++nd; dists[nd] = $3 + 0 }
      v[ai[$2], di[$3]] = log($4 > 0 ? $4 : 1e-300)
    }
    END {
      pi = atan2(0, -1); n = 150; h = 1; tm = 75 * pi / 180
      split(list, xs, ",")
      for (k = 1; k in xs; ++k) {
        x = xs[k]; s = sqrt(x * x + h * h); total = 0
        for (i = 0; i < n; ++i) {
          th = (i + 0.5) * tm / n; ring = 0
          for (j = 0; j < 2 * n; ++j) {
            ps = (j + 0.5) * pi / (2 * n)
            c = (sin(th) * cos(ps) * x + cos(th) * h) / s
            if (c > 1) c = 1
            if (c < -1) c = -1
            ring += exp(lnr(atan2(sqrt(1 - c * c), c) * 180 / pi, s))
          }
          total += ring * sin(th)
        }
        printf "%s %s %.5e\n", e, x, total * (tm / n) * (2 * pi / (2 * n)) / (4 * pi)
      }
    }' "$check" > "$work/cone.txt"
  awk -F, 'FNR == 1 { ++file; if (file < 3) next }
    file == 1 { tv[$1] = $2; ts[$1] = $3; tr[$1] = $4; next }
    file == 2 { fv[$1] = $2; fr[$1] = $4; next }
    { split($0, c, " "); x = c[2]
      printf "| %s | %s | %.4e | %.3f | %.1f %% | %.2f %% | %.3f | %.1f %% |\n", c[1], x, c[3],
             tv[x] / c[3], 100 * tr[x], 100 * ts[x], fv[x] / c[3], 100 * fr[x] }' \
    "$work/t.csv" "$work/f.csv" "$work/cone.txt"
done

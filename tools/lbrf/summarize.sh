#!/bin/sh
# Prints the accuracy tables of docs/response-functions.md from the report
# files in data/ (run from the repository root).
set -e
echo "Per grid energy, over its angles: fitted range; median and largest of the"
echo "largest fit deviation in the fitted range; largest deviation over 10-2500 m;"
echo "angles whose fit stays within 10 % over the whole fitted range; largest"
echo "statistical uncertainty of a value used in the fit; values left out."
echo
echo "| set | E (MeV) | fitted (m) | fit dev. median | fit dev. max | 10-2500 m max | angles within 10 % | largest sigma used | left out |"
echo "|---|---|---|---|---|---|---|---|---|"
awk -F'\t' 'NR > 1 {
  k = $1 " " $2; if (!(k in n)) order[++count] = k
  n[k]++; set[k] = $1; e[k] = $2; from[k] = $7; to[k] = $8
  dev[k, n[k]] = $9; if ($9 > maxdev[k]) maxdev[k] = $9
  if ($10 > maxall[k]) maxall[k] = $10
  if ($9 <= 0.10) ok[k]++
  if ($13 > sig[k]) sig[k] = $13
  out[k] += $14 }
END {
  for (i = 1; i <= count; i++) {
    k = order[i]
    # median by insertion sort of the per-angle deviations
    m = n[k]; for (a = 1; a <= m; a++) v[a] = dev[k, a]
    for (a = 2; a <= m; a++) { x = v[a]; b = a - 1; while (b > 0 && v[b] > x) { v[b + 1] = v[b]; b-- } v[b + 1] = x }
    med = (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    printf "| %s | %s | %s-%s | %.1f %% | %.1f %% | %.0f %% | %d of %d | %.1f %% | %d |\n",
      set[k], e[k], from[k], to[k], 100 * med, 100 * maxdev[k], 100 * maxall[k], ok[k], m, 100 * sig[k], out[k] } }' data/lbrf-fit.tsv

# The whole grid: per energy (rows) and angle (columns), the largest fit
# deviation in the fitted range / the largest statistical uncertainty of a
# value used, both in per cent.
for set in low high; do
  echo
  echo "Set $set: largest fit deviation in the fitted range / largest uncertainty of a value"
  echo "used (both in %), then the distance range (m) over which the fit stays within 10 %:"
  echo
  awk -F'\t' -v set=$set 'NR > 1 && $1 == set {
      if (!($3 in seenA)) { seenA[$3] = 1; angles[++na] = $3 }
      if (!($2 in seenE)) { seenE[$2] = 1; energies[++ne] = $2 }
      cell[$2, $3] = sprintf("%.0f/%.0f", 100 * $9, 100 * $13)
      range[$2, $3] = ($12 > 0) ? $11 "-" $12 : "none" }
    END {
      line = "| E (MeV) |"; rule = "|---|"
      for (j = 1; j <= na; j++) { line = line " " angles[j] " |"; rule = rule "---|" }
      print line; print rule
      for (i = 1; i <= ne; i++) {
        line = "| " energies[i] " |"
        for (j = 1; j <= na; j++) line = line " " cell[energies[i], angles[j]] " |"
        print line
      }
      print ""
      line = "| E (MeV) |"
      for (j = 1; j <= na; j++) line = line " " angles[j] " |"
      print line; print rule
      for (i = 1; i <= ne; i++) {
        line = "| " energies[i] " |"
        for (j = 1; j <= na; j++) line = line " " range[energies[i], angles[j]] " |"
        print line
      }
    }' data/lbrf-fit.tsv
done

# The program's interpolation between grid energies against direct Monte
# Carlo values at 1.25 MeV (between 1 and 2) and 6 MeV (between 4 and 7).
for check in "1.25 1 2" "6 4 7"; do
  set -- $check
  [ -f data/lbrf-check-$1.tsv ] || continue
  echo
  echo "E = $1 MeV, program value / Monte Carlo - 1, for values with sigma <= 15 %:"
  echo
  echo "| angle (deg) | 20 m | 50 m | 100 m | 200 m | 500 m | 1000 m | 1500 m |"
  echo "|---|---|---|---|---|---|---|---|"
  awk -F'\t' -v e=$1 -v e1=$2 -v e2=$3 '
    FNR == NR { if ($1 == "low" && ($2 == e1 || $2 == e2)) { a[$2, $3] = $4; b[$2, $3] = $5; c[$2, $3] = $6 } next }
    /^#/ || $1 == "angle_deg" { next }
    ($1 == 4 || $1 == 12.5 || $1 == 25 || $1 == 45 || $1 == 65 || $1 == 85 || $1 == 95 || $1 == 110 || $1 == 130 || $1 == 150) &&
    ($2 == 20 || $2 == 50 || $2 == 100 || $2 == 200 || $2 == 500 || $2 == 1000 || $2 == 1500) {
      x = $2; f1 = x ^ b[e1, $1] * exp(a[e1, $1] - c[e1, $1] * x); f2 = x ^ b[e2, $1] * exp(a[e2, $1] - c[e2, $1] * x)
      r = 1.308e-11 * e * (f1 + (e - e1) / (e2 - e1) * (f2 - f1))
      cell[$1, $2] = ($4 <= 0.15) ? sprintf("%+.0f %%", 100 * (r / $3 - 1)) : "(" sprintf("%.0f", 100 * $4) " % unc.)"
      if (!($1 in seen)) { seen[$1] = 1; angles[++na] = $1 } }
    END { split("20 50 100 200 500 1000 1500", d, " ")
      for (i = 1; i <= na; i++) { line = "| " angles[i]; for (j = 1; j <= 7; j++) line = line " | " cell[angles[i], d[j]]; print line " |" } }' \
    data/lbrf-fit.tsv data/lbrf-check-$1.tsv
done

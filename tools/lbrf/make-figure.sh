#!/bin/sh
# Draws docs/response-functions.png: Monte Carlo line-beam responses at
# 1.25 and 6 MeV (energies between the grid energies) as points with their
# statistical error bars, and as curves the response the program evaluates
# from data/LOWGAM.DAT (linear in F between the grid energies 1 and 2 MeV,
# 4 and 7 MeV; the angles shown are grid angles).
#
# Usage, from the repository root, after a build of doril_lbrf in BUILD:
#   BUILD/tools/lbrf/doril_lbrf --only 1.25 --threads 6 > data/lbrf-check-1.25.tsv
#   BUILD/tools/lbrf/doril_lbrf --only 6 --threads 6 > data/lbrf-check-6.tsv
#   sh tools/lbrf/make-figure.sh
# Needs gnuplot (Debian package gnuplot-nox).
set -e
coefficients=$(mktemp)
trap 'rm -f "$coefficients"' EXIT
# a, b, c of the low set as gnuplot variables a_<E>_<angle> etc.
awk -F'\t' 'NR > 1 && $1 == "low" {
  name = $2 "_" $3; gsub(/\./, "p", name)
  printf "a_%s = %s; b_%s = %s; c_%s = %s\n", name, $4, name, $5, name, $6 }' \
  data/lbrf-fit.tsv > "$coefficients"

gnuplot <<GNUPLOT
load "$coefficients"
kappa = 1.3079999756915317E-11
F(a, b, c, x) = x**b * exp(a - c*x)
# The program's energy interpolation, linear in F between two grid energies.
R(e, e1, e2, a1, b1, c1, a2, b2, c2, x) = kappa * e * \
  (F(a1, b1, c1, x) + (e - e1)/(e2 - e1) * (F(a2, b2, c2, x) - F(a1, b1, c1, x)))
set terminal pngcairo size 1400,620 font "Helvetica,11"
set output "docs/response-functions.png"
set multiplot layout 1,2
set logscale y
set format y "10^{%T}"
set xlabel "distance X (m) in air of 0.0012 g/cm^3"
set ylabel "response R (rad per photon)"
set key top right
set xrange [0:2500]
set yrange [1e-32:1e-14]
set grid
set title "1.25 MeV: Monte Carlo (points) and the program's fit (curves)"
plot for [i=1:5] "data/lbrf-check-1.25.tsv" using 2:(\$1 == word("4 25 65 95 150", i) + 0 ? \$3 : 1/0):(\$3*\$4) \
       with yerrorbars pt 7 ps 0.5 lc i title word("4 25 65 95 150", i)." deg", \
     R(1.25, 1, 2, a_1_4, b_1_4, c_1_4, a_2_4, b_2_4, c_2_4, x) lc 1 notitle, \
     R(1.25, 1, 2, a_1_25, b_1_25, c_1_25, a_2_25, b_2_25, c_2_25, x) lc 2 notitle, \
     R(1.25, 1, 2, a_1_65, b_1_65, c_1_65, a_2_65, b_2_65, c_2_65, x) lc 3 notitle, \
     R(1.25, 1, 2, a_1_95, b_1_95, c_1_95, a_2_95, b_2_95, c_2_95, x) lc 4 notitle, \
     R(1.25, 1, 2, a_1_150, b_1_150, c_1_150, a_2_150, b_2_150, c_2_150, x) lc 5 notitle
set title "6 MeV: Monte Carlo (points) and the program's fit (curves)"
plot for [i=1:5] "data/lbrf-check-6.tsv" using 2:(\$1 == word("4 25 65 95 150", i) + 0 ? \$3 : 1/0):(\$3*\$4) \
       with yerrorbars pt 7 ps 0.5 lc i title word("4 25 65 95 150", i)." deg", \
     R(6, 4, 7, a_4_4, b_4_4, c_4_4, a_7_4, b_7_4, c_7_4, x) lc 1 notitle, \
     R(6, 4, 7, a_4_25, b_4_25, c_4_25, a_7_25, b_7_25, c_7_25, x) lc 2 notitle, \
     R(6, 4, 7, a_4_65, b_4_65, c_4_65, a_7_65, b_7_65, c_7_65, x) lc 3 notitle, \
     R(6, 4, 7, a_4_95, b_4_95, c_4_95, a_7_95, b_7_95, c_7_95, x) lc 4 notitle, \
     R(6, 4, 7, a_4_150, b_4_150, c_4_150, a_7_150, b_7_150, c_7_150, x) lc 5 notitle
unset multiplot
GNUPLOT
echo "wrote docs/response-functions.png"

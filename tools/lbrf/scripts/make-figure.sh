#!/bin/sh
# Draws docs/response-functions.png: the check Monte Carlo responses at 1.25
# and 6.13 MeV (energies between the grid energies) as points with their
# statistical error bars, and as curves the response the program evaluates
# there from the committed files (EvaluateLbrf, written by doril_lbrf into
# data/lbrf-curves.tsv).
#
# Usage, from the repository root: sh tools/lbrf/scripts/make-figure.sh
# Needs gnuplot (Debian package gnuplot-nox); nothing else uses it.
set -e
gnuplot <<'GNUPLOT'
set terminal pngcairo size 1400,620 font "Helvetica,11"
set output "docs/response-functions.png"
set multiplot layout 1,2
set logscale y
set format y "10^{%T}"
set xlabel "distance X (m) in air of 0.0012 g/cm^3"
set ylabel "response R (rad per photon)"
set key top right
set xrange [0:3000]
set yrange [1e-34:1e-14]
set grid
angles = "4 25 65 95 150"
do for [e in "1.25 6.13"] {
  set title e." MeV: check Monte Carlo (points) and the program's evaluation (curves)"
  plot for [i=1:5] "data/lbrf-check.tsv" \
         using 3:(($1 == e + 0 && $2 == word(angles, i) + 0) ? $4 : 1/0):($4*$5) \
         with yerrorbars pt 7 ps 0.5 lc i title word(angles, i)." deg", \
       for [i=1:5] "data/lbrf-curves.tsv" \
         using 3:(($1 == e + 0 && $2 == word(angles, i) + 0) ? $4 : 1/0) \
         with lines lc i notitle
}
unset multiplot
GNUPLOT
echo "wrote docs/response-functions.png"

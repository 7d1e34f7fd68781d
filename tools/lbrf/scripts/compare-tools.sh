#!/bin/sh
# Runs two builds of doril_lbrf on the same cases and compares every file and
# table they write byte for byte: the quick runs of each quantity, in air and
# over the ground, one energy alone, the direct silo, and a refit of every
# committed set folder (which must also give back that folder's files).
# The lines that report wall time are left out of the printed tables.
#
# Usage, from the repository root:
#   sh tools/lbrf/scripts/compare-tools.sh OLD NEW [--quick-only]
# OLD and NEW are doril_lbrf executables, e.g. one built from an earlier
# commit in another worktree (Release, -DDORIL_BUILD_TOOLS=ON) and this one.
# --quick-only leaves out the refits (about two minutes of the run).
# Exits 0 when every output agrees, 1 naming each difference.
set -u
if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -x "$1" ] || [ ! -x "$2" ] ||
  { [ $# -eq 3 ] && [ "$3" != --quick-only ]; }; then
  echo "usage: sh tools/lbrf/scripts/compare-tools.sh OLD NEW [--quick-only]" >&2
  exit 2
fi
old=$1
new=$2
quickOnly=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

fail() {
  echo "DIFFERS: $*"
  failures=$((failures + 1))
}

# Every file of folder $1 against the file of the same name in folder $2.
compare_folders() {
  for file in "$1"/*; do
    [ -e "$file" ] || continue
    name=$(basename "$file")
    if [ ! -f "$2/$name" ]; then
      fail "$3: $name missing in $2"
    elif ! cmp -s "$file" "$2/$name"; then
      fail "$3: $name"
    fi
  done
  [ "$(ls "$1" | wc -l)" -eq "$(ls "$2" | wc -l)" ] || fail "$3: different file counts"
}

# Case $1 writing folders: runs both tools with the remaining arguments, in
# which OUT and AMBIENT stand for the output folders.
run_files() {
  label=$1
  shift
  cases=$((cases + 1))
  for tool in old new; do
    mkdir -p "$work/$tool/$label/out" "$work/$tool/$label/ambient"
    args=""
    for a in "$@"; do
      case "$a" in
        OUT) a="$work/$tool/$label/out" ;;
        AMBIENT) a="$work/$tool/$label/ambient" ;;
      esac
      args="$args '$a'"
    done
    exe=$old
    [ "$tool" = new ] && exe=$new
    eval "\"$exe\" $args" > /dev/null 2> "$work/$tool/$label.err" ||
      fail "$label: $tool tool failed: $(tail -1 "$work/$tool/$label.err")"
  done
  compare_folders "$work/old/$label/out" "$work/new/$label/out" "$label"
  compare_folders "$work/old/$label/ambient" "$work/new/$label/ambient" "$label (ambient)"
}

# Case $1 printing a table: the standard outputs of both tools, the wall
# time of a one-energy run masked.
run_table() {
  label=$1
  shift
  cases=$((cases + 1))
  for tool in old new; do
    exe=$old
    [ "$tool" = new ] && exe=$new
    "$exe" "$@" 2> /dev/null | sed 's/ each, [0-9.]* s$/ each/' > "$work/$tool-$label.txt" ||
      fail "$label: $tool tool failed"
  done
  cmp -s "$work/old-$label.txt" "$work/new-$label.txt" || fail "$label"
}

run_files quick-air-dose --quick --threads 4 --out OUT
run_files quick-ambient-dose --quick --threads 4 --quantity ambient-dose --out OUT
run_files quick-ground --quick --threads 4 --ground --out OUT --ambient-out AMBIENT
run_files quick-ground-ambient --quick --threads 4 --ground --quantity ambient-dose --out OUT
run_files quick-seed-scale --quick --threads 3 --seed 77 --scale 2 --out OUT
run_table only-1.25 --quick --threads 4 --only 1.25
run_table only-0.03 --quick --threads 2 --only 0.03 --quantity ambient-dose
run_table only-ground-6 --quick --threads 4 --ground --only 6
run_table only-biased --quick --threads 3 --only 2 --stretch 0.5 --beyond 2 --importance 0.65 \
  --importance-angle 0.3 --uniform 0.3 --neighbourhood 0.01
run_table only-ground-natural --quick --threads 2 --ground --only 0.662 --uniform 0 \
  --source-height 5 --detector-height 2
run_table direct-silo --quick --threads 4 --direct-silo
run_table direct-silo-only --quick --threads 2 --direct-silo --only 1.25 --soil-density 2
run_table help --help

# A refit of each committed set: both tools agree, and give its files back.
refit() {
  label=refit-$(echo "$1" | tr / -)
  run_files "$label" --refit "$@" --out OUT
  for file in "$work/new/$label/out"/*; do
    [ -e "$file" ] || continue
    cmp -s "$file" "$1/$(basename "$file")" || fail "$label: $(basename "$file") is not the committed $1/$(basename "$file")"
  done
}
if [ -z "$quickOnly" ]; then
  refit data
  refit data/ambient-dose-equivalent --quantity ambient-dose
  refit data/over-ground --ground --max-sigma 0.15
  refit data/ambient-dose-equivalent-over-ground --ground --quantity ambient-dose --max-sigma 0.15
fi

if [ "$failures" -gt 0 ]; then
  echo "compare-tools: $failures difference(s) over $cases cases"
  exit 1
fi
echo "compare-tools: $cases cases, every output identical byte for byte"

#!/usr/bin/env bash
# Byte-identity check between two builds of doril: runs every problem file in
# bench/problems through `doril --batch` and through a scripted menu session
# (read the file, show it, run it, show and save the results, exit), plus one
# session that types a problem at the keyboard, with each program, and
# compares the screens, the error output, the exit status and every file the
# program wrote (doril.out, the saved results), byte for byte.
#
#   bench/compare_outputs.sh REFERENCE_DORIL NEW_DORIL [WORK_DIR]
#
# A reference program is built from another commit with, for example,
#   git worktree add /tmp/doril-ref <commit> &&
#   cmake -S /tmp/doril-ref -B /tmp/doril-ref/build -DCMAKE_BUILD_TYPE=Release \
#     -DDORIL_BUILD_TESTS=OFF -DDORIL_BUILD_BENCH=OFF -DDORIL_BUILD_TOOLS=OFF &&
#   cmake --build /tmp/doril-ref/build -j
# Both programs read the response files of this tree (copied into each run's
# folder), so only the programs differ. Exit status 0 when everything is
# identical, 1 otherwise. The whole check takes some seconds; it is not part
# of the test suite.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '2,20p' "$0" >&2
  exit 2
fi
reference=$(realpath "$1")
candidate=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
problems="$here/problems"
data="$here/../data"
work=${3:-$(mktemp -d /tmp/doril-compare.XXXXXX)}
mkdir -p "$work"

# One run of `program` in a fresh folder `dir` holding the problem files and
# the response files (and `batchInput` as doril.inp when it is not empty),
# with the console input `input`; afterwards only what the program wrote, its
# screen, error output and exit status are left in the folder.
run_case() {
  local program=$1 dir=$2 batchInput=$3 input=$4
  shift 4
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$problems"/* "$data/LOWGAM.DAT" "$data/HIGHGAM.DAT" "$dir"/
  [ -n "$batchInput" ] && cp "$batchInput" "$dir/doril.inp"
  (
    cd "$dir"
    set +e
    printf '%b' "$input" | "$program" "$@" >screen.txt 2>errors.txt
    echo $? >status.txt
  )
  (cd "$problems" && for f in *; do rm -f "$dir/$f"; done)
  rm -f "$dir/LOWGAM.DAT" "$dir/HIGHGAM.DAT" "$dir/doril.inp"
}

cases=0
failures=0
compare() {
  local name=$1
  cases=$((cases + 1))
  if diff -r "$work/reference/$name" "$work/candidate/$name" >/dev/null; then
    echo "same       $name"
  else
    failures=$((failures + 1))
    echo "DIFFERENT  $name"
    diff -r -q "$work/reference/$name" "$work/candidate/$name" || true
  fi
}

for file in "$problems"/*.inp; do
  problem=$(basename "$file" .inp)
  for side in reference candidate; do
    program=$reference
    [ $side = candidate ] && program=$candidate
    run_case "$program" "$work/$side/batch-$problem" "$file" "" --batch
    run_case "$program" "$work/$side/menu-$problem" "" \
      "\n2\n$problem.inp\n4\n\n5\n6\n\n\n7\nresults.txt\n9\ny\n"
  done
  compare "batch-$problem"
  compare "menu-$problem"
done

# A problem typed at the keyboard: polygon, two slabs, then run, report, save.
keyboard="\n1\n20000\n1.25\n5\n3\n10\n4\n3\n0.0012\n2\n1\n300\n4\n2\npentagon.vtx\n"
keyboard+="5\n6\n\n\n7\nresults.txt\n3\nsaved.inp\n9\ny\n"
for side in reference candidate; do
  program=$reference
  [ $side = candidate ] && program=$candidate
  run_case "$program" "$work/$side/keyboard-session" "" "$keyboard"
done
compare keyboard-session

echo "$cases cases, $failures different; outputs in $work"
[ $failures -eq 0 ]

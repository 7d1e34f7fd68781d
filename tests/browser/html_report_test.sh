#!/usr/bin/env bash
# html_report_test.sh DORIL SOURCE_DIR WORK_DIR
#
# Writes an HTML report with doril run and opens it in headless Chromium:
# the page must log nothing to the console, its DOM must hold the results
# table, the geometry picture and the plot, and its screenshot must not be
# blank (far larger than the screenshot of an empty page, which compresses to
# almost nothing). The report must fetch nothing: no script, no link, no
# source attribute. Exits 77 (skipped) when Chromium is not installed.
set -euo pipefail
doril=$1
source_dir=$2
work=$3
chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
  echo "chromium not installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$doril" run "$source_dir/examples/co60-silo-concrete.inp" --source Co-60 --activity 1000Ci \
  --quiet --title 'Fence <north> & "gate"' --html "$work/report.html" \
  >"$work/report.txt"
printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>empty</title></head><body></body></html>\n' \
  >"$work/empty.html"

for pattern in '<script' ' src=' ' href=' 'url(' '@import'; do
  if grep -qiF -- "$pattern" "$work/report.html"; then
    fail "the report is not self-contained: it holds $pattern"
  fi
done

# One browser run per page, each with a profile of its own and no network.
browse() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    --user-data-dir="$profile" --window-size=1000,1400 --hide-scrollbars
    --enable-logging=stderr --v=0)
  # Chromium refuses to start as root without this; users are not root.
  if [ "$(id -u)" -eq 0 ]; then
    flags+=(--no-sandbox)
  fi
  timeout 120 "$chromium" "${flags[@]}" "$@"
}

browse --dump-dom "file://$work/report.html" >"$work/dom.html" 2>"$work/dom.log" ||
  fail "chromium --dump-dom failed: $(tail -5 "$work/dom.log")"
browse --screenshot="$work/report.png" "file://$work/report.html" >/dev/null 2>"$work/shot.log" ||
  fail "chromium --screenshot failed: $(tail -5 "$work/shot.log")"
browse --screenshot="$work/empty.png" "file://$work/empty.html" >/dev/null 2>"$work/empty.log" ||
  fail "chromium --screenshot of the empty page failed"

# Any console message (an error, a blocked resource) is a fault of the page.
if grep -h ':CONSOLE' "$work/dom.log" "$work/shot.log"; then
  fail "the page wrote to the browser console"
fi

# What the page shows: title (escaped as text), version, inputs, response
# files, the results table, the geometry picture and the plot.
for expected in \
  '<h1>Fence &lt;north&gt; &amp; "gate"</h1>' \
  'DORIL [0-9]+\.[0-9]+\.[0-9]+' \
  '<time datetime="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z">' \
  'co60-silo-concrete\.inp' \
  'LOWGAM\.DAT' 'HIGHGAM\.DAT' 'Concrete, 2\.30 g/cm' '1000Ci' \
  '<table class="results" id="problem-1-results">' \
  '<td>1000\.00</td>' \
  '<svg[^>]*id="problem-1-geometry"' \
  '<g id="problem-1-geometry-elevation">' '<g id="problem-1-geometry-plan">' \
  '<g id="curve-1"' '<g id="legend">' \
  'What the uncertainty covers'; do
  grep -qE -- "$expected" "$work/dom.html" || fail "the page's DOM lacks $expected"
done

[ -s "$work/report.png" ] || fail "no screenshot"
head -c 8 "$work/report.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
  fail "the screenshot is not a PNG"
report_size=$(stat -c %s "$work/report.png")
empty_size=$(stat -c %s "$work/empty.png")
if [ "$report_size" -lt $((empty_size * 10)) ]; then
  fail "the screenshot looks blank: $report_size bytes against $empty_size for an empty page"
fi
echo "report screenshot $report_size bytes, empty page $empty_size bytes"

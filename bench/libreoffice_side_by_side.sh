#!/bin/sh
# Opening a large list into its window against LibreOffice converting the
# same rows as CSV, headless, side by side on this machine.
#
#   bench/libreoffice_side_by_side.sh BUILD_DIR [ROWS...]   (default 100000 1000000)
#
# For each size: bench_window's open to painted grid (median of its rounds)
# and LibreOffice's headless conversion of the same rows from CSV to its own
# format, alternately three times each; prints the ratio of the medians.
# Without LibreOffice it says so and measures nothing.
set -eu
build=${1:?usage: $0 BUILD_DIR [ROWS...]}
shift
[ $# -gt 0 ] || set -- 100000 1000000
office=$(command -v soffice || command -v libreoffice || true)
if [ -z "$office" ]; then
  echo "LibreOffice is not installed (no soffice on PATH): no side-by-side figure."
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
convert() {
  rm -f "$work/rows.ods"
  "$office" --headless -env:UserInstallation=file://"$work/profile" \
    --convert-to ods --outdir "$work" "$work/rows.csv" > /dev/null 2>&1 || true
  [ -s "$work/rows.ods" ] || { echo "LibreOffice made no rows.ods from the CSV: no figure." >&2; exit 1; }
}
for rows in "$@"; do
  # A first run makes LibreOffice's profile: it is not timed.
  QUARNEL_BENCH_ROWS=10 QUARNEL_BENCH_CSV="$work/rows.csv" "$build/bench/bench_window"
  convert
  QUARNEL_BENCH_ROWS=$rows QUARNEL_BENCH_CSV="$work/rows.csv" "$build/bench/bench_window"
  : > "$work/office.ms"
  : > "$work/window.ms"
  for round in 1 2 3; do
    start=$(date +%s%N)
    convert
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 )) >> "$work/office.ms"
    QUARNEL_BENCH_ROWS=$rows QUARNEL_BENCH_ROUNDS=1 "$build/bench/bench_window" 2>/dev/null |
      awk '/^open to painted grid:/ {print $5; exit}' >> "$work/window.ms"
  done
  office_ms=$(median < "$work/office.ms")
  window_ms=$(median < "$work/window.ms")
  echo "$rows rows: open to painted grid ${window_ms} ms, LibreOffice CSV conversion ${office_ms} ms," \
    "ratio $(awk -v a="$window_ms" -v b="$office_ms" 'BEGIN {printf "%.2f", a / b}')"
done

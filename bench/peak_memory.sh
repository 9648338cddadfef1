#!/bin/sh
# Peak memory of holding a large list, side by side on this machine:
#   the program holding the list with its window (bench_window,
#     QUARNEL_BENCH_MEMORY=window: list document, frame, grid painted),
#   the engine holding the list alone (QUARNEL_BENCH_MEMORY=engine: the
#     list loaded and its table set made over it), and
#   LibreOffice converting the same rows as CSV, headless, when installed.
#
#   bench/peak_memory.sh BUILD_DIR [ROWS...]   (default 1000000)
#
# QUARNEL_BENCH_ROUNDS sets the runs of each (3; LibreOffice takes minutes
# for a million rows). QUARNEL_BENCH_OFFICE=0 leaves LibreOffice out (while
# iterating); =PATH runs that soffice.
# Each is a process of its own, run one after the other; the figure is the
# peak resident size, the median of the runs (the program's own report,
# /usr/bin/time's for LibreOffice). Prints the ratios
# window / engine and window / LibreOffice.
set -eu
build=${1:?usage: $0 BUILD_DIR [ROWS...]}
shift
[ $# -gt 0 ] || set -- 1000000
rounds=$(seq "${QUARNEL_BENCH_ROUNDS:-3}")
case ${QUARNEL_BENCH_OFFICE:-} in
  0) office= ;;
  '') office=$(command -v soffice || command -v libreoffice || true) ;;
  *) office=$QUARNEL_BENCH_OFFICE ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for rows in "$@"; do
  rm -f "$work/list.qns"
  # The first run writes the list file; the measured runs copy it.
  QUARNEL_BENCH_ROWS=$rows QUARNEL_BENCH_MEMORY=engine QUARNEL_BENCH_FILE="$work/list.qns" \
    "$build/bench/bench_window" > /dev/null 2>&1
  for how in engine window; do
    : > "$work/$how.mb"
    for round in $rounds; do
      QUARNEL_BENCH_ROWS=$rows QUARNEL_BENCH_MEMORY=$how QUARNEL_BENCH_FILE="$work/list.qns" \
        "$build/bench/bench_window" 2>/dev/null |
        awk '/peak resident/ {print $7; exit}' >> "$work/$how.mb"
    done
  done
  engine_mb=$(median < "$work/engine.mb")
  window_mb=$(median < "$work/window.mb")
  line="$rows rows: window ${window_mb} MB, engine ${engine_mb} MB,"
  line="$line window / engine $(awk -v a="$window_mb" -v b="$engine_mb" 'BEGIN {printf "%.2f", a / b}')"
  if [ -n "$office" ] && [ -x /usr/bin/time ]; then
    QUARNEL_BENCH_ROWS=$rows QUARNEL_BENCH_CSV="$work/rows.csv" "$build/bench/bench_window" 2>/dev/null
    : > "$work/office.kb"
    for round in $rounds; do
      /usr/bin/time -f %M -o "$work/round.kb" "$office" --headless \
        -env:UserInstallation=file://"$work/profile" \
        --convert-to ods --outdir "$work" "$work/rows.csv" > /dev/null 2>&1
      cat "$work/round.kb" >> "$work/office.kb"
    done
    office_mb=$(median < "$work/office.kb" | awk '{printf "%.0f", $1 / 1024}')
    line="$line; LibreOffice ${office_mb} MB,"
    line="$line window / LibreOffice $(awk -v a="$window_mb" -v b="$office_mb" 'BEGIN {printf "%.2f", a / b}')"
  else
    line="$line; LibreOffice (soffice) or /usr/bin/time is not installed or left out: no side-by-side figure"
  fi
  echo "$line"
done

#!/usr/bin/env bash
# Times the program's command-line converter end to end on a 6000x4000 JPEG
# (decode, resample to 800 pixels wide, encode) against ImageMagick and
# libvips doing the same job in the same run, and prints the ratios.
#
#   bench/converter_vs_peers.sh [path/to/Vellumtide] [runs]
#
# "-w 800" alone keeps the picture's height (800x4000); "-w 800 -aspect" is
# the job the peers do (800x533), so both are timed.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/ui/Vellumtide}"
runs="${2:-3}"
convert=/usr/bin/convert
vips=/usr/bin/vipsthumbnail

for tool in "$program" "$convert" "$vips"; do
  [[ -x "$tool" ]] || { echo "missing: $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/cfg"
export XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/cfg" TMPDIR="$work"
unset DISPLAY WAYLAND_DISPLAY

"$convert" -size 6000x4000 gradient:orange-navy -attenuate 0.4 +noise Gaussian -quality 90 "$work/big.jpg"

# Best wall time of $runs runs, in seconds.
best() {
  local best_t=""
  for ((i = 0; i < runs; i++)); do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    t=$(awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.4f", a - b }')
    if [[ -z "$best_t" ]] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
  done
  echo "$best_t"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours_w=$(best "$program" -in "$work/big.jpg" -out "$work/out" -w 800)
ours=$(best "$program" -in "$work/big.jpg" -out "$work/out" -suffix a -w 800 -aspect)
magick=$(best "$convert" "$work/big.jpg" -resize 800x "$work/out/magick.jpg")
libvips=$(best "$vips" "$work/big.jpg" -s 800 -o "$work/out/vips.jpg")

printf 'Vellumtide -w 800          %8.3f s  (%s)\n' "$ours_w" "$(/usr/bin/identify -format '%wx%h' "$work/out/big.jpg")"
printf 'Vellumtide -w 800 -aspect  %8.3f s  (%s)\n' "$ours" "$(/usr/bin/identify -format '%wx%h' "$work/out/big a.jpg")"
printf 'convert -resize 800x       %8.3f s  (%s)\n' "$magick" "$(/usr/bin/identify -format '%wx%h' "$work/out/magick.jpg")"
printf 'vipsthumbnail -s 800       %8.3f s  (%s)\n' "$libvips" "$(/usr/bin/identify -format '%wx%h' "$work/out/vips.jpg")"
printf 'ratio Vellumtide/convert       %.2f (with -aspect), %.2f (-w alone)\n' \
  "$(ratio "$ours" "$magick")" "$(ratio "$ours_w" "$magick")"
printf 'ratio Vellumtide/vipsthumbnail %.2f (with -aspect), %.2f (-w alone)\n' \
  "$(ratio "$ours" "$libvips")" "$(ratio "$ours_w" "$libvips")"

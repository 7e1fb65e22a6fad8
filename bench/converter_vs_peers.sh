#!/usr/bin/env bash
# Times the program's command-line converter against vipsthumbnail and
# ImageMagick on the same jobs in one run: best-of-N wall time, peak memory
# (largest resident set of one process), and the PSNR of each output against
# a full-resolution Lanczos reference.
#
#   bench/converter_vs_peers.sh [path/to/Vellumtide] [runs]
#
# Jobs: a 6000x4000 photo-like JPEG to 800x533 JPEG and to PNG, a 4000x3000
# PNG to 1024 wide, and 200 files of 3000x2000 converted one process each.
# A peer that is not installed is skipped (vipsthumbnail comes with the
# package libvips-tools).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/ui/Vellumtide}"
runs="${2:-3}"
convert=/usr/bin/convert
compare=/usr/bin/compare
vips=/usr/bin/vipsthumbnail
timer=/usr/bin/time

for tool in "$program" "$convert" "$compare" "$timer"; do
  [[ -x "$tool" ]] || { echo "missing: $tool" >&2; exit 1; }
done
have_vips=1
[[ -x "$vips" ]] || { have_vips=0; echo "vipsthumbnail missing (package libvips-tools): its rows are skipped"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/cfg" "$work/batch"
export XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/cfg" TMPDIR="$work"
unset DISPLAY WAYLAND_DISPLAY

photo() {  # photo-like: shading, noise, JPEG or PNG by the name
  "$convert" -size "$1" gradient:orange-navy -attenuate 0.4 +noise Gaussian -quality 90 "$2"
}
photo 6000x4000 "$work/big.jpg"
photo 4000x3000 "$work/big.png"
photo 3000x2000 "$work/mid.jpg"
for i in $(seq -w 1 200); do ln "$work/mid.jpg" "$work/batch/p$i.jpg"; done

# Full-resolution Lanczos references (no reduced decode).
"$convert" "$work/big.jpg" -filter Lanczos -resize '800x533!' "$work/ref800.png"
"$convert" "$work/big.png" -filter Lanczos -resize '1024x768!' "$work/ref1024.png"

# Runs "$@" $runs times; prints the best wall time and the largest peak
# resident set (KiB) of the runs.
measure() {
  local best="" peak=0
  for ((i = 0; i < runs; i++)); do
    "$timer" -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    read -r t m <"$work/t"
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    ((m > peak)) && peak=$m
  done
  echo "$best $peak"
}

# The batch: one process per file, for each of the 200 files.
batch() {
  local tool="$1"
  for f in "$work"/batch/*.jpg; do
    case "$tool" in
      ours) "$program" -in "$f" -out "$work/out" -w 800 -aspect ;;
      vips) "$vips" "$f" -s 800 -o "$work/out/%s_v.jpg[Q=90]" ;;
      magick) "$convert" "$f" -resize 800x -quality 90 "$work/out/m.jpg" ;;
    esac
  done
}
export -f batch
export program vips convert work

psnr() { { "$compare" -metric PSNR "$1" "$2" null: 2>&1 || true; } | awk '{ print $1 }'; }

printf '%-34s %-14s %9s %10s %8s\n' job tool "time s" "peak MiB" "PSNR dB"
row() {  # job tool "time peak" output reference
  local job="$1" tool="$2" t m p="-"
  read -r t m <<<"$3"
  [[ -n "${4:-}" ]] && p=$(psnr "$4" "$5")
  printf '%-34s %-14s %9.3f %10.1f %8s\n' "$job" "$tool" "$t" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" "$p"
  echo "$job|$tool|$t|$m|$p" >>"$work/rows"
}

job="6000x4000 JPEG to 800x533 JPEG"
row "$job" ours "$(measure "$program" -in "$work/big.jpg" -out "$work/out" -suffix j -w 800 -aspect)" "$work/out/big j.jpg" "$work/ref800.png"
((have_vips)) && row "$job" vipsthumbnail "$(measure "$vips" "$work/big.jpg" -s 800 -o "$work/out/vips.jpg[Q=90]")" "$work/out/vips.jpg" "$work/ref800.png"
row "$job" imagemagick "$(measure "$convert" "$work/big.jpg" -resize 800x -quality 90 "$work/out/magick.jpg")" "$work/out/magick.jpg" "$work/ref800.png"

job="6000x4000 JPEG to 800x533 PNG"
row "$job" ours "$(measure "$program" -in "$work/big.jpg" -out "$work/out" -suffix p -outformat png -w 800 -aspect)" "$work/out/big p.png" "$work/ref800.png"
((have_vips)) && row "$job" vipsthumbnail "$(measure "$vips" "$work/big.jpg" -s 800 -o "$work/out/vips.png")" "$work/out/vips.png" "$work/ref800.png"
row "$job" imagemagick "$(measure "$convert" "$work/big.jpg" -resize 800x "$work/out/magick.png")" "$work/out/magick.png" "$work/ref800.png"

job="4000x3000 PNG to 1024 wide"
row "$job" ours "$(measure "$program" -in "$work/big.png" -out "$work/out" -suffix w -w 1024 -aspect)" "$work/out/big w.png" "$work/ref1024.png"
((have_vips)) && row "$job" vipsthumbnail "$(measure "$vips" "$work/big.png" -s 1024 -o "$work/out/vips1024.png")" "$work/out/vips1024.png" "$work/ref1024.png"
row "$job" imagemagick "$(measure "$convert" "$work/big.png" -resize 1024x "$work/out/magick1024.png")" "$work/out/magick1024.png" "$work/ref1024.png"

# The batch's peak is that of its largest single process: each is measured
# once more on its own.
job="200 x 3000x2000 JPEG, a process each"
batch_row() {
  local tool="$1" single="$2" t m
  read -r t _ <<<"$(measure bash -c "batch $tool")"
  read -r _ m <<<"$(runs=1 measure bash -c "$single")"
  row "$job" "$3" "$t $m"
}
batch_row ours "\"$program\" -in \"$work/mid.jpg\" -out \"$work/out\" -w 800 -aspect" ours
((have_vips)) && batch_row vips "\"$vips\" \"$work/mid.jpg\" -s 800 -o \"$work/out/mid_v.jpg[Q=90]\"" vipsthumbnail
batch_row magick "\"$convert\" \"$work/mid.jpg\" -resize 800x -quality 90 \"$work/out/m.jpg\"" imagemagick

if ((have_vips)); then
  echo
  echo "ours against vipsthumbnail (goal: time <= 1.00, memory <= 1.20, PSNR no more than 0.5 dB lower):"
  awk -F'|' '
    { key = $1; if ($2 == "ours") { t[key] = $3; m[key] = $4; p[key] = $5 } if ($2 == "vipsthumbnail") { vt[key] = $3; vm[key] = $4; vp[key] = $5 } order[NR] = key }
    END {
      for (i = 1; i <= NR; i++) { k = order[i]; if (seen[k]++ || !(k in vt)) continue
        d = (p[k] != "-" && vp[k] != "-") ? sprintf("%+.2f dB", p[k] - vp[k]) : "-"
        printf "  %-34s time %.2f  memory %.2f  PSNR %s\n", k, t[k] / vt[k], m[k] / vm[k], d } }' "$work/rows"
fi

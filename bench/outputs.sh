#!/usr/bin/env bash
# Guards speed work against changed results: records the files of a gallery run (every factory
# preset) and of a self-test run as a reference, then compares a later build's files with it
# byte for byte. PNG files, whose encoder is free to choose its filters and compression, are
# compared by what they hold instead: the same chunks (IDAT aside), size, colour type, depth and
# density, and the same pixels. The reference lives outside the repository.
#
#   bench/outputs.sh record [program] [reference-folder]
#   bench/outputs.sh check  [program] [reference-folder]
#
# Defaults: build/bin/ondarine and ~/.cache/ondarine/bench-reference. Exits 1 when a file
# differs, is missing or is new.
set -euo pipefail

mode="${1:-}"
program="${2:-build/bin/ondarine}"
reference="${3:-${XDG_CACHE_HOME:-$HOME/.cache}/ondarine/bench-reference}"

case "$mode" in
  record | check) ;;
  *)
    echo "usage: bench/outputs.sh record|check [program] [reference-folder]" >&2
    exit 2
    ;;
esac
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The self-test's clip depends on the ffmpeg build, not on the screening: leave it out so that
# the comparison speaks of the plates only.
run_outputs() {
  local out="$1"
  "$program" --gallery "$out/gallery" > "$work/gallery.log" 2>&1 ||
    { cat "$work/gallery.log" >&2; return 1; }
  PATH="/nonexistent" "$program" --selftest "$out/selftest" > "$work/selftest.log" 2>&1 ||
    { cat "$work/selftest.log" >&2; return 1; }
}

# The header chunks and their details as pngcheck describes them, without the image data.
png_layout() {
  pngcheck -v "$1" | sed -n 's/^  chunk \([A-Za-z]\{4\}\) at offset [^,]*, length [0-9]*/\1/p; s/^    \(.* image, .*\)/\1/p' | grep -v '^IDAT'
}

same_file() {
  cmp -s "$1" "$2" && return 0
  [[ "$1" == *.png ]] || return 1
  [[ "$(png_layout "$1")" == "$(png_layout "$2")" ]] || return 1
  cmp -s <(convert "$1" -depth 8 rgba:-) <(convert "$2" -depth 8 rgba:-)
}

if [[ "$mode" == record ]]; then
  rm -rf "$reference"
  mkdir -p "$reference"
  run_outputs "$reference"
  echo "recorded $(find "$reference" -type f | wc -l) files in $reference"
  exit 0
fi

[[ -d "$reference" ]] || { echo "no reference at $reference (run record first)" >&2; exit 2; }
run_outputs "$work/now"
status=0
same=0
while IFS= read -r file; do
  if [[ ! -f "$work/now/$file" ]]; then
    echo "missing: $file"
    status=1
  elif ! same_file "$reference/$file" "$work/now/$file"; then
    echo "differs: $file"
    status=1
  else
    same=$((same + 1))
  fi
done < <(cd "$reference" && find . -type f | sort)
while IFS= read -r file; do
  [[ -f "$reference/$file" ]] || { echo "new: $file"; status=1; }
done < <(cd "$work/now" && find . -type f | sort)
echo "$same files as in the reference"
exit "$status"

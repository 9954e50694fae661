#!/usr/bin/env bash
# Renders the application icon (public/icons/terminal-icon.svg) into the PNG and
# ICO files the page and the native window use. The results are committed, so
# this only needs to run after the SVG changes.
# Needs rsvg-convert and ImageMagick (Debian: librsvg2-bin, imagemagick).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
svg="$here/public/icons/terminal-icon.svg"
icons="$here/public/icons"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# 8-bit RGBA without timestamps or other metadata, so renders are reproducible.
render() {
  rsvg-convert -w "$1" -h "$1" "$svg" -o "$tmp/raw.png"
  convert "$tmp/raw.png" -strip -define png:exclude-chunks=date,time PNG32:"$2"
}

render 32 "$icons/32x32.png"
render 64 "$icons/64x64.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"
render 512 "$icons/icon.png"
render 1024 "$icons/brinvale-icon.png"

for size in 16 24 48; do
  render "$size" "$tmp/$size.png"
done
convert "$tmp/16.png" "$tmp/24.png" "$icons/32x32.png" "$tmp/48.png" \
  "$icons/64x64.png" "$icons/128x128.png" "$icons/128x128@2x.png" "$icons/icon.ico"

cp "$icons/128x128.png" "$here/public/icon.png"
cp "$icons/icon.ico" "$here/public/favicon.ico"
cp "$icons/128x128@2x.png" "$here/app/assets/brinvale-logo.png"

#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (needs rsvg-convert,
# Debian's librsvg2-bin). The PNGs are committed, so a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"

svg=org.example.Quenfit.svg
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "quenfit-$size.png" "$svg"
done

#!/bin/sh
# Screenshots of the painter's text-free comparison pages (tests/fixtures/render/chromium/*.html) by headless
# Chromium at 400 x 300, written beside each page. Run by hand when a page changes; ./check only compares.
# Made with Chromium 156.0.8078.159 and ImageMagick 6.9.11 (Debian 12).
set -e
cd "$(dirname "$0")/../tests/fixtures/render/chromium"
# The pictures the image page shows, a colour ramp and a small check pattern, without colour-space chunks
# (Chromium would colour-manage them).
convert -size 120x80 gradient:'#ff3300-#0033ff' -depth 8 -strip PNG24:ramp.png
convert -size 40x40 pattern:checkerboard -fill '#22aa44' -opaque black -depth 8 -strip PNG24:check.png
for f in *.html; do
  chromium --headless --disable-gpu --no-sandbox --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=400,300 --screenshot="${f%.html}.png" "file://$PWD/$f" 2>/dev/null
done
chromium --version

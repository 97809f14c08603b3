#!/bin/sh
# Writes the painter's golden grabs (tests/fixtures/render/*.png) from the current renderer. Look at every
# changed picture before committing it.
set -e
build=${1:-build/check}
ninja -C "$build" t_render_page_draw t_render_page_field t_render_img_step
for t in page_draw page_field img_step; do
  KV_RENDER_GOLDEN=1 "$build/t_render_$t" --gtest_filter='*Golden*'
done

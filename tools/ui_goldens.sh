#!/bin/sh
# Writes the shell's golden grabs (tests/fixtures/ui/*.png) from the current drawing code. Look at every changed
# picture before committing it.
set -e
build=${1:-build/check}
ninja -C "$build" t_ui_ctx t_ui_panels
mkdir -p tests/fixtures/ui
for t in ctx panels; do
  KV_UI_GOLDEN=1 "$build/t_ui_$t" --gtest_filter='*Golden*'
done

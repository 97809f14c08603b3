// TrueType strikes against FreeType: building a whole Latin-1 strike with its coverage plane at 16, 28 and 96
// pixels against FreeType loading and rendering the same glyphs (unhinted, 8-bit coverage).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "bench_files.h"
#include "render/ttf.h"

namespace {

const std::vector<uint8_t>& font() {
  static const std::vector<uint8_t> d = kvbench::read_all("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  return d;
}

void BM_TtfStrike(benchmark::State& st) {
  TtfFace* f = ttf_open(font().data(), font().size());
  if (!f) {
    st.SkipWithError("no font");
    return;
  }
  uint16_t map[256];
  ttf_map_latin1(map);
  for (auto _ : st) {
    TtfStrike* s = ttf_render2(f, int32_t(st.range(0)), map, 1);
    benchmark::DoNotOptimize(s);
    ttf_free_bitmap(s);
  }
  ttf_close(f);
  st.SetItemsProcessed(int64_t(st.iterations()) * TTF_SLOTS);
}
BENCHMARK(BM_TtfStrike)->Arg(16)->Arg(28)->Arg(96);

// The glyphs of the same strike: every mapped Latin-1 character and glyph 0.
void BM_TtfStrike_FreeType(benchmark::State& st) {
  FT_Library lib = nullptr;
  FT_Face f = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Memory_Face(lib, font().data(), FT_Long(font().size()), 0, &f)) {
    st.SkipWithError("no font");
    return;
  }
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(st.range(0)));
  uint16_t map[256];
  ttf_map_latin1(map);
  std::vector<FT_UInt> glyphs{0};
  for (int c = 32; c < 256; c++)
    if (map[c]) glyphs.push_back(FT_Get_Char_Index(f, map[c] == 0xA0 ? 0x20 : map[c]));
  for (auto _ : st)
    for (FT_UInt g : glyphs) {
      FT_Load_Glyph(f, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(f->glyph->bitmap.buffer);
    }
  FT_Done_Face(f);
  FT_Done_FreeType(lib);
  st.SetItemsProcessed(int64_t(st.iterations()) * TTF_SLOTS);
}
BENCHMARK(BM_TtfStrike_FreeType)->Arg(16)->Arg(28)->Arg(96);

}  // namespace

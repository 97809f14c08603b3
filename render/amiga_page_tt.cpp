// TrueType strikes: none are loaded yet, so the bitmap fonts serve every text-flag word.
#include "render/amiga_page_int.h"

int tt_on = 0;
int tt_aa = 0;

TextFont* tt_get(uint16_t) { return nullptr; }
int tt_strike_metrics(const TextFont*, int32_t*, int32_t*, int32_t*) { return 0; }
int tt_text_aa(TextFont*, int32_t, int32_t, const char*, int32_t, int32_t, uint32_t, int) { return 0; }
void tt_close() { tt_on = 0; }

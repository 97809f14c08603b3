// diskfont.library: fonts from disk. The host serves the platform's font names from the X11 bitmap fonts (PCF)
// at the nearest height: topaz and courier from Courier, helvetica, times, charter, newcentury and lucida from
// their families, bold and italic from the matching files. The 8-bit codes are those of the host's font
// charset (ISO-8859-1, or ISO-8859-2 when set: kvhost/display.h).
#pragma once
#include <diskfont/diskfont.h>

extern "C" {

struct TextFont* OpenDiskFont(const struct TextAttr* textAttr);

}  // extern "C"

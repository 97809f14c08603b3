// diskfont.library: fonts loaded from disk.
#pragma once
#include <graphics/text.h>

#define DISKFONTNAME "diskfont.library"

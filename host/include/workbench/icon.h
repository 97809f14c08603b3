// icon.library's tags: reading an icon for a screen, drawing it.
#pragma once
#include <utility/tagitem.h>

#define ICONNAME "icon.library"

#define ICONA_Dummy (TAG_USER + 0x9000)
#define ICONA_ErrorCode (ICONA_Dummy + 1)
// GetIconTagList: the icon's pictures prepared for this screen's colours.
#define ICONGETA_Screen (ICONA_Dummy + 69)
// DrawIconStateA: no frame around the picture; no border of empty pixels around it.
#define ICONDRAWA_Frameless (ICONA_Dummy + 70)
#define ICONDRAWA_Borderless (ICONA_Dummy + 92)

// DrawIconStateA states
#define IDS_NORMAL 0
#define IDS_SELECTED 1

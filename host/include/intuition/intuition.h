// intuition.library records: screens, windows, the messages a window's port receives and the requesters.
#pragma once
#include <devices/inputevent.h>
#include <exec/libraries.h>
#include <exec/ports.h>
#include <exec/types.h>
#include <graphics/clip.h>
#include <graphics/gfx.h>
#include <graphics/layers.h>
#include <graphics/rastport.h>
#include <graphics/text.h>
#include <graphics/view.h>
#include <utility/tagitem.h>

#ifndef KV_BOOPSI_TYPES
#define KV_BOOPSI_TYPES
typedef ULONG Object;
struct KvMsg {
  ULONG MethodID;
};
typedef struct KvMsg* Msg;
#endif

#define INTUITIONNAME "intuition.library"

struct Window;

struct Screen {
  struct Screen* NextScreen;
  struct Window* FirstWindow;
  WORD LeftEdge, TopEdge;
  WORD Width, Height;
  WORD MouseY, MouseX;
  UWORD Flags;
  UBYTE* Title;
  UBYTE* DefaultTitle;
  BYTE BarHeight, BarVBorder, BarHBorder, MenuVBorder, MenuHBorder;
  BYTE WBorTop, WBorLeft, WBorRight, WBorBottom;
  struct TextAttr* Font;
  struct ViewPort ViewPort;  // ColorMap is the host screen's: SetRGB32(&scr->ViewPort, ...) changes it
  struct RastPort RastPort;  // the whole screen, no layer
  APTR UserData;
  APTR kv_priv;  // host-private
};

// Screen.Flags
#define WBENCHSCREEN 0x0001
#define PUBLICSCREEN 0x0002
#define CUSTOMSCREEN 0x000F
#define SCREENTYPE 0x000F
#define SHOWTITLE 0x0010
#define AUTOSCROLL 0x4000

// PubScreenStatus flags
#define PSNF_PRIVATE 0x0001

struct Window {
  struct Window* NextWindow;
  WORD LeftEdge, TopEdge;  // on the screen
  WORD Width, Height;      // outer size, borders included
  WORD MouseY, MouseX;     // relative to the window's top left corner
  WORD MinWidth, MinHeight;
  UWORD MaxWidth, MaxHeight;
  ULONG Flags;
  APTR MenuStrip;
  UBYTE* Title;
  APTR FirstRequest, DMRequest;
  WORD ReqCount;
  struct Screen* WScreen;
  struct RastPort* RPort;
  BYTE BorderLeft, BorderTop, BorderRight, BorderBottom;
  struct RastPort* BorderRPort;
  APTR FirstGadget;
  struct Window *Parent, *Descendant;
  UWORD* Pointer;
  BYTE PtrHeight, PtrWidth, XOffset, YOffset;
  ULONG IDCMPFlags;
  struct MsgPort *UserPort, *WindowPort;
  APTR MessageKey;
  UBYTE DetailPen, BlockPen;
  APTR CheckMark;
  UBYTE* ScreenTitle;
  WORD GZZMouseX, GZZMouseY, GZZWidth, GZZHeight;
  UBYTE* ExtData;
  BYTE* UserData;
  struct Layer* WLayer;
  struct TextFont* IFont;
  ULONG MoreFlags;
  APTR kv_priv;  // host-private
};

// Window.Flags
#define WFLG_SIZEGADGET 0x00000001
#define WFLG_DRAGBAR 0x00000002
#define WFLG_DEPTHGADGET 0x00000004
#define WFLG_CLOSEGADGET 0x00000008
#define WFLG_SIZEBRIGHT 0x00000010
#define WFLG_SIZEBBOTTOM 0x00000020
#define WFLG_REFRESHBITS 0x000000C0
#define WFLG_SMART_REFRESH 0x00000000
#define WFLG_SIMPLE_REFRESH 0x00000040
#define WFLG_SUPER_BITMAP 0x00000080
#define WFLG_OTHER_REFRESH 0x000000C0
#define WFLG_BACKDROP 0x00000100
#define WFLG_REPORTMOUSE 0x00000200
#define WFLG_GIMMEZEROZERO 0x00000400
#define WFLG_BORDERLESS 0x00000800
#define WFLG_ACTIVATE 0x00001000
#define WFLG_WINDOWACTIVE 0x00002000
#define WFLG_INREQUEST 0x00004000
#define WFLG_MENUSTATE 0x00008000
#define WFLG_RMBTRAP 0x00010000
#define WFLG_NOCAREREFRESH 0x00020000
#define WFLG_NW_EXTENDED 0x00040000
#define WFLG_NEWLOOKMENUS 0x00200000
#define WFLG_WINDOWREFRESH 0x01000000
#define WFLG_WBENCHWINDOW 0x02000000
#define WFLG_WINDOWTICKED 0x04000000

// IDCMP classes
#define IDCMP_SIZEVERIFY 0x00000001UL
#define IDCMP_NEWSIZE 0x00000002UL
#define IDCMP_REFRESHWINDOW 0x00000004UL
#define IDCMP_MOUSEBUTTONS 0x00000008UL
#define IDCMP_MOUSEMOVE 0x00000010UL
#define IDCMP_GADGETDOWN 0x00000020UL
#define IDCMP_GADGETUP 0x00000040UL
#define IDCMP_REQSET 0x00000080UL
#define IDCMP_MENUPICK 0x00000100UL
#define IDCMP_CLOSEWINDOW 0x00000200UL
#define IDCMP_RAWKEY 0x00000400UL
#define IDCMP_REQVERIFY 0x00000800UL
#define IDCMP_REQCLEAR 0x00001000UL
#define IDCMP_MENUVERIFY 0x00002000UL
#define IDCMP_NEWPREFS 0x00004000UL
#define IDCMP_DISKINSERTED 0x00008000UL
#define IDCMP_DISKREMOVED 0x00010000UL
#define IDCMP_WBENCHMESSAGE 0x00020000UL
#define IDCMP_ACTIVEWINDOW 0x00040000UL
#define IDCMP_INACTIVEWINDOW 0x00080000UL
#define IDCMP_DELTAMOVE 0x00100000UL
#define IDCMP_VANILLAKEY 0x00200000UL
#define IDCMP_INTUITICKS 0x00400000UL
#define IDCMP_IDCMPUPDATE 0x00800000UL
#define IDCMP_MENUHELP 0x01000000UL
#define IDCMP_CHANGEWINDOW 0x02000000UL
#define IDCMP_GADGETHELP 0x04000000UL
#define IDCMP_EXTENDEDMOUSE 0x08000000UL

// Mouse button codes of IDCMP_MOUSEBUTTONS
#define SELECTDOWN IECODE_LBUTTON
#define SELECTUP (IECODE_LBUTTON | IECODE_UP_PREFIX)
#define MENUDOWN IECODE_RBUTTON
#define MENUUP (IECODE_RBUTTON | IECODE_UP_PREFIX)
#define MIDDLEDOWN IECODE_MBUTTON
#define MIDDLEUP (IECODE_MBUTTON | IECODE_UP_PREFIX)

struct IntuiMessage {
  struct Message ExecMessage;
  ULONG Class;
  UWORD Code;
  UWORD Qualifier;
  APTR IAddress;
  WORD MouseX, MouseY;  // relative to the window's top left corner
  ULONG Seconds, Micros;
  struct Window* IDCMPWindow;
  struct IntuiMessage* SpecialLink;
};

// IDCMP_EXTENDEDMOUSE: Code has IMSGCODE_INTUIWHEELDATA and IAddress points at the wheel's movement
#define IMSGCODE_INTUIWHEELDATA (1 << 15)
struct IntuiWheelData {
  UWORD Version;
  UWORD Reserved;
  WORD WheelX;
  WORD WheelY;  // positive: towards the user (down)
};
#define INTUIWHEELDATA_VERSION 1

// A planar picture: Depth planes of Height rows of (Width + 15) / 16 words each, one plane after the other.
// Planes not picked by PlanePick are all ones where PlaneOnOff has their bit, else all zeros.
struct Image {
  WORD LeftEdge, TopEdge;
  WORD Width, Height, Depth;
  UWORD* ImageData;
  UBYTE PlanePick, PlaneOnOff;
  struct Image* NextImage;
};

// The fields of a gadget that icons use: their size and their pictures (GadgetRender, SelectRender).
struct Gadget {
  struct Gadget* NextGadget;
  WORD LeftEdge, TopEdge, Width, Height;
  UWORD Flags, Activation, GadgetType;
  APTR GadgetRender, SelectRender;
  APTR GadgetText;
  LONG MutualExclude;
  APTR SpecialInfo;
  UWORD GadgetID;
  APTR UserData;
};

// Gadget.Flags
#define GFLG_GADGHCOMP 0x0000
#define GFLG_GADGHIMAGE 0x0002
#define GFLG_GADGIMAGE 0x0004

// EasyRequestArgs
struct EasyStruct {
  ULONG es_StructSize;
  ULONG es_Flags;
  UBYTE* es_Title;
  UBYTE* es_TextFormat;
  UBYTE* es_GadgetFormat;  // "Yes|No": gadgets numbered 1, 2, ..., the last one 0
};

struct IntuitionBase {
  struct Library LibNode;
  struct Window* ActiveWindow;
  struct Screen* ActiveScreen;
  struct Screen* FirstScreen;
};

// Pen indexes of SA_Pens (DrawInfo order); SA_Pens lists end with ~0
#define DETAILPEN 0
#define BLOCKPEN 1
#define TEXTPEN 2
#define SHINEPEN 3
#define SHADOWPEN 4
#define FILLPEN 5
#define FILLTEXTPEN 6
#define BACKGROUNDPEN 7
#define HIGHLIGHTTEXTPEN 8
#define NUMDRIPENS 12

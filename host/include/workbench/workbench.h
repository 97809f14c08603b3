// Workbench icons as icon.library hands them out, and the application icons and messages of workbench.library.
#pragma once
#include <exec/ports.h>
#include <exec/types.h>
#include <intuition/intuition.h>
#include <utility/tagitem.h>

#define WB_DISKMAGIC 0xE310
#define WB_DISKVERSION 1

// DiskObject.do_Type
#define WBDISK 1
#define WBDRAWER 2
#define WBTOOL 3
#define WBPROJECT 4
#define WBGARBAGE 5
#define WBDEVICE 6
#define WBKICK 7
#define WBAPPICON 8

// do_CurrentX/Y of an icon the Workbench places itself.
#define NO_ICON_POSITION ((LONG)0x80000000)

// An icon: do_Gadget.GadgetRender (and SelectRender when there is one) are its pictures.
struct DiskObject {
  UWORD do_Magic;
  UWORD do_Version;
  struct Gadget do_Gadget;
  UBYTE do_Type;
  char* do_DefaultTool;
  char** do_ToolTypes;  // null-terminated
  LONG do_CurrentX, do_CurrentY;
  APTR do_DrawerData;
  char* do_ToolWindow;
  LONG do_StackSize;
};

struct AppIcon;

// AppMessage.am_Type
#define AMTYPE_APPWINDOW 7
#define AMTYPE_APPICON 8
#define AMTYPE_APPMENUITEM 9

struct WBArg {
  BPTR wa_Lock;
  char* wa_Name;
};

// What an application icon's port receives when the icon is opened (double-clicked) or files are dropped on it.
struct AppMessage {
  struct Message am_Message;
  UWORD am_Type;
  ULONG am_UserData;
  ULONG am_ID;
  LONG am_NumArgs;
  struct WBArg* am_ArgList;
  UWORD am_Version;
  UWORD am_Class;
  WORD am_MouseX, am_MouseY;
  ULONG am_Seconds, am_Micros;
};

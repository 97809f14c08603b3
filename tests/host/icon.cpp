// icon.library on classic icon files, the Workbench's opening of objects and its application icons, and
// exec's resident modules.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/icon.h>
#include <proto/intuition.h>
#include <proto/wb.h>

#include <cstring>
#include <string>

#include "support/kvtest.h"

namespace {

// Checks icon files, tooltypes, default icons and application icons by writing icon files through
// dos and reading them back with icon.library. Pictures are compared pixel by pixel on a screen,
// and messages are collected from a port. The library version, the refusal switch and the count of
// opened objects belong to the whole process, so a test that changes a setting puts it back. This
// initializer runs kvt::root() during static initialization, before the tests start.
const int g_env = [] {
  kvt::root();
  return 0;
}();

// A file written through dos (into the test's own volumes).
bool put(const char* path, const std::string& data) {
  BPTR fh = Open(reinterpret_cast<CONST_STRPTR>(path), MODE_NEWFILE);
  if (!fh) return false;
  const LONG n = Write(fh, data.data(), LONG(data.size()));
  Close(fh);
  // A short write counts as failure, so a test never goes on with a truncated icon by accident.
  return n == LONG(data.size());
}

std::string program_icon() {
  std::string d;
  // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
  // returns a value.
  EXPECT_TRUE(kvt::read_file(kvt::src("ui/Icons/Korvane.info"), d));
  return d;
}

// PIL's RGB of the icon's source picture.
std::string png_rgb(int* w, int* h) {
  std::string out;
  if (kvt::run({kvt::python(), "-c",
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())",
                kvt::src("ui/Icons/Korvane.png")},
               &out) != 0)
    return "";
  // Only the first newline ends the "width height" header; the raw RGB bytes after it may contain
  // the value 10 themselves.
  const size_t nl = out.find('\n');
  if (nl == std::string::npos || sscanf(out.c_str(), "%d %d", w, h) != 2) return "";
  return out.substr(nl + 1);
}

TEST(Icon, TheProgramsIconReadsBackAsItsPictureInTheWorkbenchColours) {
  ASSERT_TRUE(put("PROGDIR:Korvane.info", program_icon()));
  struct Library* lib = OpenLibrary(reinterpret_cast<CONST_STRPTR>(ICONNAME), 44);
  ASSERT_NE(lib, nullptr);
  struct Screen* scr = OpenScreenTags(nullptr, SA_Width, 200, SA_Height, 120, SA_Depth, 32, SA_SharePens, TRUE,
                                      TAG_DONE);
  ASSERT_NE(scr, nullptr);
  struct DiskObject* o = GetIconTags(reinterpret_cast<CONST_STRPTR>("PROGDIR:Korvane"), ICONGETA_Screen, scr,
                                     TAG_DONE);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->do_Magic, WB_DISKMAGIC);
  EXPECT_EQ(o->do_Type, WBTOOL);
  EXPECT_EQ(o->do_CurrentX, NO_ICON_POSITION);
  const auto* img = static_cast<const struct Image*>(o->do_Gadget.GadgetRender);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Depth, 2);
  int w = 0, h = 0;
  const std::string want = png_rgb(&w, &h);
  ASSERT_EQ(img->Width, w);
  ASSERT_EQ(img->Height, h);
  // Frameless and borderless, so that only the picture's own pixels land in the rectangle read
  // back below; any decoration would break the exact comparison.
  DrawIconState(&scr->RastPort, o, nullptr, 10, 20, IDS_NORMAL, ICONDRAWA_Frameless, TRUE, ICONDRAWA_Borderless,
                TRUE, TAG_DONE);
  std::string got(size_t(w) * size_t(h) * 3, '\0');
  ASSERT_EQ(kvd_read_rgb(scr->RastPort.BitMap, 10, 20, w, h, reinterpret_cast<UBYTE*>(got.data())), 0);
  EXPECT_TRUE(got == want);
  FreeDiskObject(o);
  // The old library's way: the picture's values are the pens.
  struct DiskObject* old = GetDiskObject(reinterpret_cast<CONST_STRPTR>("PROGDIR:Korvane"));
  ASSERT_NE(old, nullptr);
  DrawImage(&scr->RastPort, static_cast<const struct Image*>(old->do_Gadget.GadgetRender), 100, 20);
  int counts[4] = {};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // ReadPixel gives -1 outside the raster. Both bounds are asserted before p indexes counts,
      // whose four entries match the two planes checked above (values 0 to 3).
      const LONG p = ReadPixel(&scr->RastPort, 100 + x, 20 + y);
      ASSERT_GE(p, 0);
      ASSERT_LT(p, 4);
      counts[p]++;
    }
  // Each pen must occur: if the second plane were lost, for example, only pens 0 and 1 would be
  // left.
  for (int c : counts) EXPECT_GT(c, 0);
  FreeDiskObject(old);
  CloseScreen(scr);
  CloseLibrary(lib);
}

TEST(Icon, ToolTypesVersionsAndFilesThatAreNoIcons) {
  // The program's icon with two tooltypes added.
  std::string d = program_icon();
  // 78 bytes is the size of the DiskObject header on disk, so the patched byte lies inside it.
  ASSERT_GT(d.size(), 78u);
  d[0x36 + 3] = 1;  // do_ToolTypes present
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The block opens with the size in bytes of a pointer array: two strings and the terminating
  // null, 3 * 4 = 12.
  d += be32(3 * 4);
  // Each string is preceded by its length including the final NUL: "SAFEMODE" is stored as 9 and
  // then nine bytes.
  for (std::string t : {"SAFEMODE", "SCREENMODE=0x50011000"}) d += be32(uint32_t(t.size() + 1)) + t + '\0';
  ASSERT_TRUE(put("RAM:Tools.info", d));
  struct DiskObject* o = GetDiskObject(reinterpret_cast<CONST_STRPTR>("RAM:Tools"));
  ASSERT_NE(o, nullptr);
  // The lookup ignores case. A tooltype without "=" yields an empty string, which differs from the
  // null of an absent one.
  EXPECT_STREQ(FindToolType(o->do_ToolTypes, reinterpret_cast<CONST_STRPTR>("safemode")), "");
  EXPECT_STREQ(FindToolType(o->do_ToolTypes, reinterpret_cast<CONST_STRPTR>("SCREENMODE")), "0x50011000");
  EXPECT_EQ(FindToolType(o->do_ToolTypes, reinterpret_cast<CONST_STRPTR>("DEBUG")), nullptr);
  FreeDiskObject(o);

  ASSERT_TRUE(put("RAM:Bad.info", "not an icon at all"));
  // The cut keeps the whole 78-byte header and 22 bytes more, so the refusal has to come from the
  // incomplete data behind a valid header.
  ASSERT_TRUE(put("RAM:Cut.info", program_icon().substr(0, 100)));
  for (const char* name : {"RAM:Bad", "RAM:Cut", "RAM:Missing"})
    EXPECT_EQ(GetDiskObject(reinterpret_cast<CONST_STRPTR>(name)), nullptr) << name;

  // OpenLibrary takes the lowest acceptable version: at 37 a request for 44 fails and one for 37
  // succeeds.
  kvicon_set_version(37);
  EXPECT_EQ(OpenLibrary(reinterpret_cast<CONST_STRPTR>(ICONNAME), 44), nullptr);
  struct Library* l37 = OpenLibrary(reinterpret_cast<CONST_STRPTR>(ICONNAME), 37);
  ASSERT_NE(l37, nullptr);
  EXPECT_EQ(l37->lib_Version, 37);
  CloseLibrary(l37);
  // With version 0 even a request for 36 fails, as on a system without a usable library.
  kvicon_set_version(0);
  EXPECT_EQ(OpenLibrary(reinterpret_cast<CONST_STRPTR>(ICONNAME), 36), nullptr);
  // Back to 44, the version the first test asks for.
  kvicon_set_version(44);
  EXPECT_EQ(FindResident(reinterpret_cast<CONST_STRPTR>("MorphOS")), nullptr);
}

TEST(Workbench, ObjectsAreRecordedAndAnAppIconOpensToItsPort) {
  EXPECT_TRUE(OpenWorkbenchObject(reinterpret_cast<CONST_STRPTR>("RAM:Downloads/a.png")));
  EXPECT_STREQ(kvwb_last_opened(), "RAM:Downloads/a.png");
  kvwb_set_refuse(1);
  EXPECT_FALSE(OpenWorkbenchObject(reinterpret_cast<CONST_STRPTR>("RAM:b.txt")));
  EXPECT_STREQ(kvwb_last_opened(), "RAM:b.txt");
  // A refused object is recorded and counted too. The total of 2 holds only if nothing was opened
  // earlier in the process.
  EXPECT_EQ(kvwb_open_count(), 2);
  kvwb_set_refuse(0);

  ASSERT_TRUE(put("RAM:App.info", program_icon()));
  struct DiskObject* o = GetDiskObject(reinterpret_cast<CONST_STRPTR>("RAM:App"));
  ASSERT_NE(o, nullptr);
  struct MsgPort* port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(kvwb_open_appicon(), 0);
  // ID and user data differ, so exchanging them would show in the message.
  struct AppIcon* ai = AddAppIcon(7, 99, reinterpret_cast<CONST_STRPTR>("Korvane"), port, 0, o, TAG_DONE);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(kvwb_appicons(), 1);
  EXPECT_STREQ(kvwb_appicon_text(), "Korvane");
  EXPECT_EQ(kvwb_open_appicon(), 1);
  // WaitPort returns the first message but leaves it queued; GetMsg then takes it off the port.
  auto* m = reinterpret_cast<struct AppMessage*>(WaitPort(port));
  ASSERT_NE(m, nullptr);
  GetMsg(port);
  EXPECT_EQ(m->am_Type, AMTYPE_APPICON);
  EXPECT_EQ(m->am_ID, 7u);
  EXPECT_EQ(m->am_UserData, 99u);
  // The reply hands the message back to its sender, so its fields are read before this.
  ReplyMsg(&m->am_Message);
  EXPECT_TRUE(RemoveAppIcon(ai));
  // A second removal of the same icon must report failure and leave the count at 0.
  EXPECT_FALSE(RemoveAppIcon(ai));
  EXPECT_EQ(kvwb_appicons(), 0);
  // Port and disk object were given to the application icon, so they are released only after its
  // removal.
  DeleteMsgPort(port);
  FreeDiskObject(o);
}

// The Workbench's backdrop: an application icon is drawn where no window covers it (a window closing over it shows
// it), and its place is the background again once it is removed; a tool without an icon file gets the default one.
TEST(Workbench, AppIconsStandOnTheBackdropBehindWindows) {
  struct Screen* wb = LockPubScreen(nullptr);
  ASSERT_NE(wb, nullptr);
  struct RastPort* rp = &wb->RastPort;
  SetAPen(rp, 0);
  // Everything starts as pen 0, so that any other pen in the corner can be counted as part of an
  // icon.
  RectFill(rp, 0, 0, wb->Width - 1, wb->Height - 1);
  auto marked = [&] {  // pixels off the background along the bottom-left corner, where icons stand
    int n = 0;
    for (LONG y = wb->Height - 80; y < wb->Height; y++)
      for (LONG x = 0; x < 100; x++) n += ReadPixel(rp, x, y) != 0;
    return n;
  };
  // The window covers the whole screen before the icon is added, so the icon can appear only once
  // the window closes.
  struct Window* w = OpenWindowTags(nullptr, WA_PubScreen, wb, WA_Left, 0, WA_Top, 0, WA_Width, wb->Width,
                                    WA_Height, wb->Height, WA_Borderless, TRUE, TAG_DONE);
  ASSERT_NE(w, nullptr);
  struct DiskObject* o = GetDefDiskObject(WBTOOL);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->do_Type, WBTOOL);
  // 99 is no icon type, so there is no default icon for it.
  EXPECT_EQ(GetDefDiskObject(99), nullptr);
  struct MsgPort* port = CreateMsgPort();
  struct AppIcon* ai = AddAppIcon(1, 0, reinterpret_cast<CONST_STRPTR>("Korvane"), port, 0, o, TAG_DONE);
  ASSERT_NE(ai, nullptr);
  // Pen 2 differs from the background, so window contents left behind would show in the centre
  // pixel tested below.
  SetAPen(w->RPort, 2);
  RectFill(w->RPort, 0, 0, w->Width - 1, w->Height - 1);
  CloseWindow(w);  // its place is the background again, with the icon on it
  EXPECT_GT(marked(), 100);
  EXPECT_EQ(ReadPixel(rp, wb->Width / 2, wb->Height / 2), 0);
  EXPECT_TRUE(RemoveAppIcon(ai));
  EXPECT_EQ(marked(), 0);
  DeleteMsgPort(port);
  FreeDiskObject(o);
  // Balances LockPubScreen, and comes last because rp points into the locked screen.
  UnlockPubScreen(nullptr, wb);
}

}  // namespace

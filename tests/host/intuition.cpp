// Public screens, windows and the messages injected input makes.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace {

// Exercises Intuition through its public calls, with the kvi_ functions injecting the input a user
// would make and reading back host state. Most tests lock the default screen, open a window on it
// with open_main, empty its port, inject input and then compare what drain returns with the
// expected messages. The reported library version, the wait script and the queued requester
// answers outlive a single call, so the tests that change them put them back. Windows are closed
// before the screen they stand on is unlocked or closed.
const int g_env = [] {
  kvt::root();
  // Runs during static initialisation, so the size is set before a test opens the screen; the
  // final 1 replaces a value inherited from the caller. Later checks depend on these numbers, such
  // as the width of 800 and the resize limit of 800 - 10.
  setenv("KVHOST_SCREEN", "800x600x32", 1);
  return 0;
}();

// Holds both key classes: a key that translates to a character arrives as VANILLAKEY, the others
// as RAWKEY. The wheel test needs EXTENDEDMOUSE in the set.
constexpr ULONG kIdcmp = IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE |
                         IDCMP_CLOSEWINDOW | IDCMP_RAWKEY | IDCMP_VANILLAKEY | IDCMP_EXTENDEDMOUSE;

// A copy of the message fields the tests compare, usable after the message itself has been replied
// to. The wheel field stays 0 unless the message carried wheel data.
struct Msg {
  ULONG cls;
  UWORD code, qual;
  WORD x, y;
  WORD wheel;
};

// Takes the queued messages in order of arrival without waiting, so an empty port gives an empty
// vector. The window must have a port, which one opened without IDCMP classes lacks. Tests also
// call it right after opening, to discard whatever the opening itself queued.
std::vector<Msg> drain(struct Window* w) {
  std::vector<Msg> out;
  // The cast works because the exec message is the first member of IntuiMessage.
  while (auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(w->UserPort))) {
    WORD wy = 0;
    // IAddress points to wheel data only for this class and code, so both are checked before the
    // cast.
    if (m->Class == IDCMP_EXTENDEDMOUSE && (m->Code & IMSGCODE_INTUIWHEELDATA))
      wy = static_cast<struct IntuiWheelData*>(m->IAddress)->WheelY;
    // The copy has to come before ReplyMsg: once replied, the message belongs to its sender again
    // and may be reused or freed.
    out.push_back({m->Class, m->Code, m->Qualifier, m->MouseX, m->MouseY, wy});
    EXPECT_EQ(m->IDCMPWindow, w);
    ReplyMsg(&m->ExecMessage);
  }
  return out;
}

// Opens the window most tests share, 400 by 300 at (10, 20). The right button trap makes right
// clicks arrive as button messages instead of opening menus. The result may be null, so callers
// check it, and they close the window themselves.
struct Window* open_main(struct Screen* s, ULONG idcmp = kIdcmp) {
  return OpenWindowTags(nullptr, WA_Left, 10, WA_Top, 20, WA_Width, 400, WA_Height, 300, WA_Title, "Okno",
                        WA_PubScreen, s, WA_MinWidth, 320, WA_MinHeight, 160, WA_MaxWidth, -1, WA_MaxHeight, -1,
                        WA_SizeGadget, TRUE, WA_SizeBBottom, TRUE, WA_DragBar, TRUE, WA_DepthGadget, TRUE,
                        WA_CloseGadget, TRUE, WA_ReportMouse, TRUE, WA_Activate, TRUE, WA_SmartRefresh, TRUE,
                        WA_NewLookMenus, TRUE, WA_RMBTrap, TRUE, WA_IDCMP, idcmp, TAG_DONE);
}

TEST(Intuition, TheWorkbenchIsTheDefaultPublicScreen) {
  struct Library* lib = OpenLibrary(reinterpret_cast<CONST_STRPTR>(INTUITIONNAME), 39);
  ASSERT_NE(lib, nullptr);
  struct Screen* s = LockPubScreen(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, LockPubScreen(reinterpret_cast<CONST_STRPTR>("Workbench")));
  EXPECT_EQ(s->Width, 800);
  EXPECT_EQ(s->Height, 600);
  EXPECT_EQ(GetBitMapAttr(s->RastPort.BitMap, BMA_DEPTH), 32u);
  EXPECT_GT(s->BarHeight, s->Font->ta_YSize);
  EXPECT_EQ(kvd_of(s), kvd_workbench());
  EXPECT_EQ(LockPubScreen(reinterpret_cast<CONST_STRPTR>("NOSUCH")), nullptr);
  EXPECT_FALSE(CloseScreen(s));  // never closes
  // Two unlocks, because the lookup by null and the one by name each took a lock; the failed
  // lookup took none.
  UnlockPubScreen(nullptr, s);
  UnlockPubScreen(nullptr, s);
  CloseLibrary(lib);
}

TEST(Intuition, AnOwnScreenIsPublicOnlyOnceMadeSoAndClosesWhenEmpty) {
  // Starts at a value other than 0, so the later check for 0 proves that the call wrote it.
  ULONG err = 99;
  // A pen list holding just its terminator asks for the default pens.
  const UWORD pens[] = {static_cast<UWORD>(~0)};
  struct Screen* s = OpenScreenTags(nullptr, SA_PubName, "KORVANE", SA_Title, "Tytul", SA_Width, 640, SA_Height,
                                    480, SA_Depth, 8, SA_DisplayID, 0x50031000UL, SA_Overscan, OSCAN_TEXT,
                                    SA_Pens, pens, SA_FullPalette, TRUE, SA_SharePens, TRUE, SA_Interleaved,
                                    TRUE, SA_AutoScroll, TRUE, SA_ErrorCode, &err, TAG_DONE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(s->Width, 640);
  EXPECT_EQ(GetBitMapAttr(s->RastPort.BitMap, BMA_DEPTH), 8u);
  EXPECT_EQ(GetVPModeID(&s->ViewPort), 0x50031000UL);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->Title), "Tytul");
  // Shared pens: a colour asked for gets a pen.
  EXPECT_GE(ObtainBestPenA(s->ViewPort.ColorMap, 0x12345678, 0x9abcdef0, 0x0fedcba9, nullptr), 0);
  // A second screen of the name is refused.
  EXPECT_EQ(OpenScreenTags(nullptr, SA_PubName, "KORVANE", SA_Depth, 8, SA_ErrorCode, &err, TAG_DONE), nullptr);
  EXPECT_EQ(err, static_cast<ULONG>(OSERR_PUBNOTUNIQUE));

  // A screen opened with a public name starts out private, so the name cannot be locked yet.
  // PubScreenStatus with 0 makes it public and returns the state before the change, hence
  // PSNF_PRIVATE.
  EXPECT_EQ(LockPubScreen(reinterpret_cast<CONST_STRPTR>("KORVANE")), nullptr);
  EXPECT_EQ(PubScreenStatus(s, 0), PSNF_PRIVATE);
  ASSERT_EQ(LockPubScreen(reinterpret_cast<CONST_STRPTR>("KORVANE")), s);
  EXPECT_FALSE(CloseScreen(s));  // locked
  UnlockPubScreen(nullptr, s);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->WScreen, s);
  EXPECT_FALSE(CloseScreen(s));  // a window is open
  CloseWindow(w);
  EXPECT_TRUE(CloseScreen(s));
}

TEST(Intuition, AWindowHasItsBordersAndLimits) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->LeftEdge, 10);
  EXPECT_EQ(w->TopEdge, 20);
  EXPECT_EQ(w->Width, 400);
  EXPECT_EQ(w->Height, 300);
  // The title bar height follows the font: with a WBorTop of 3 and an 8 pixel font the top border
  // would be 3 + 8 + 1 = 12.
  EXPECT_EQ(w->BorderTop, s->WBorTop + w->IFont->tf_YSize + 1);
  EXPECT_EQ(w->BorderBottom, 10);  // the size gadget
  EXPECT_EQ(w->GZZWidth, w->Width - w->BorderLeft - w->BorderRight);
  EXPECT_EQ(w->MinWidth, 320);
  // The -1 given as maximum is kept in an unsigned 16-bit field, so it reads back as 0xffff,
  // meaning no limit.
  EXPECT_EQ(w->MaxWidth, 0xffff);
  EXPECT_TRUE(w->Flags & WFLG_WINDOWACTIVE);
  EXPECT_EQ(IntuitionBase->ActiveWindow, w);
  EXPECT_EQ(w->WLayer->Window, w);
  EXPECT_EQ(w->RPort->Layer, w->WLayer);

  // The inner area starts in pen 0, the frame's top left line is the shine pen.
  UBYTE in[3], bg[3], edge[3], shine[3];
  // Screen coordinates: the window's offset plus half its size gives (210, 170), well inside the
  // borders.
  ASSERT_EQ(kvd_read_rgb(s->RastPort.BitMap, 10 + 200, 20 + 150, 1, 1, in), 0);
  ULONG c[3];
  GetRGB32(s->ViewPort.ColorMap, 0, 1, c);
  // GetRGB32 gives each component as 32 bits with the significant ones at the top, so the shift by
  // 24 leaves the 8-bit value to compare.
  bg[0] = c[0] >> 24, bg[1] = c[1] >> 24, bg[2] = c[2] >> 24;
  EXPECT_EQ(std::vector<UBYTE>(in, in + 3), std::vector<UBYTE>(bg, bg + 3));
  // Reads colour 2 directly and not through the screen's pen list, so the check holds only while
  // the shine pen is 2.
  GetRGB32(s->ViewPort.ColorMap, 2, 1, c);
  shine[0] = c[0] >> 24, shine[1] = c[1] >> 24, shine[2] = c[2] >> 24;
  // The leftmost column of the window, halfway down and so clear of the title bar and the corners.
  ASSERT_EQ(kvd_read_rgb(s->RastPort.BitMap, 10, 20 + 150, 1, 1, edge), 0);
  EXPECT_EQ(std::vector<UBYTE>(edge, edge + 3), std::vector<UBYTE>(shine, shine + 3));

  const std::string png = kvt::root() + "/intuition_window.png";
  EXPECT_EQ(kvi_save_png(w, png.c_str()), 0);
  FILE* f = fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char sig[4] = {};
  EXPECT_EQ(fread(sig, 1, 4, f), 4u);
  fclose(f);
  // The first byte of a PNG signature is not a letter; the name follows in bytes 1 to 3.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");

  // A window too big for the screen is moved and cut to it.
  struct Window* big = OpenWindowTags(nullptr, WA_Left, 700, WA_Top, 0, WA_Width, 2000, WA_Height, 100, TAG_DONE);
  ASSERT_NE(big, nullptr);
  // The width of 2000 is cut to 800, which leaves no room to the right of column 0, so the left
  // edge moves from 700 to 0.
  EXPECT_EQ(big->LeftEdge, 0);
  EXPECT_EQ(big->Width, 800);
  EXPECT_EQ(big->UserPort, nullptr);  // no IDCMP, no port
  CloseWindow(big);
  CloseWindow(w);
  UnlockPubScreen(nullptr, s);
}

TEST(Intuition, InjectedInputBecomesTheMessagesTheWindowAskedFor) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  drain(w);
  EXPECT_EQ(kvi_move(w, 50, 60), 1);
  kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  kvi_button(w, IECODE_LBUTTON, FALSE, 0);
  kvi_button(w, IECODE_RBUTTON, TRUE, 0);
  kvi_key(w, RAWKEY_A, IEQUALIFIER_LSHIFT);  // translated: 'A'
  kvi_key(w, RAWKEY_UP, 0);                  // not translated: raw down and up
  kvi_key(w, RAWKEY_Q, IEQUALIFIER_CONTROL); // Ctrl-Q
  kvi_close_gadget(w);
  auto m = drain(w);
  // One move, three button events, one for the translated A, two for the cursor key, one for
  // Ctrl-Q and one for the close gadget make nine. A translated key sends nothing for its release.
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[0].cls, IDCMP_MOUSEMOVE);
  EXPECT_EQ(m[0].x, 50);
  EXPECT_EQ(m[0].y, 60);
  EXPECT_EQ(m[1].cls, IDCMP_MOUSEBUTTONS);
  EXPECT_EQ(m[1].code, SELECTDOWN);
  EXPECT_TRUE(m[1].qual & IEQUALIFIER_LEFTBUTTON);
  // Button messages carry the position of the last move.
  EXPECT_EQ(m[1].x, 50);
  EXPECT_EQ(m[2].code, SELECTUP);
  EXPECT_EQ(m[3].code, MENUDOWN);
  EXPECT_EQ(m[4].cls, IDCMP_VANILLAKEY);
  EXPECT_EQ(m[4].code, 'A');
  EXPECT_TRUE(m[4].qual & IEQUALIFIER_LSHIFT);
  EXPECT_EQ(m[5].cls, IDCMP_RAWKEY);
  EXPECT_EQ(m[5].code, RAWKEY_UP);
  EXPECT_EQ(m[6].code, RAWKEY_UP | IECODE_UP_PREFIX);
  // Control keeps the low five bits of the letter: 'Q' is 0x51, and 0x51 & 0x1f is 17.
  EXPECT_EQ(m[7].code, 17);
  EXPECT_EQ(m[8].cls, IDCMP_CLOSEWINDOW);
  CloseWindow(w);

  // Without the classes asked for, nothing arrives; the right button goes to the menus.
  w = OpenWindowTags(nullptr, WA_Width, 400, WA_Height, 300, WA_IDCMP, IDCMP_RAWKEY, TAG_DONE);
  ASSERT_NE(w, nullptr);
  // The injecting calls return how many messages they sent, so 0 means the window did not ask for
  // that class.
  EXPECT_EQ(kvi_move(w, 5, 5), 0);
  EXPECT_EQ(kvi_button(w, IECODE_LBUTTON, TRUE, 0), 0);
  EXPECT_EQ(kvi_button(w, IECODE_RBUTTON, TRUE, 0), 0);
  EXPECT_EQ(kvi_key(w, RAWKEY_A, 0), 2);  // no VANILLAKEY: raw down and up
  EXPECT_EQ(kvi_pending(w), 2);
  CloseWindow(w);  // with messages unreplied
  UnlockPubScreen(nullptr, s);
}

TEST(Intuition, TheWheelFollowsTheReportedVersion) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  drain(w);
  kvi_set_version(50, 1);
  EXPECT_EQ(kvi_wheel(w, -1), 1);
  auto m = drain(w);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cls, IDCMP_EXTENDEDMOUSE);
  EXPECT_TRUE(m[0].code & IMSGCODE_INTUIWHEELDATA);
  // From version 50 on the wheel sends one message with the signed distance; a negative one is
  // upwards.
  EXPECT_EQ(m[0].wheel, -1);

  kvi_set_version(45, 2);
  EXPECT_EQ(IntuitionBase->LibNode.lib_Version, 45);
  EXPECT_EQ(OpenLibrary(reinterpret_cast<CONST_STRPTR>(INTUITIONNAME), 50), nullptr);
  // Under version 45 each wheel step becomes a raw key message of its own: 2 gives two downs and
  // -1 one up, three in all.
  EXPECT_EQ(kvi_wheel(w, 2), 2);
  EXPECT_EQ(kvi_wheel(w, -1), 1);
  m = drain(w);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].cls, IDCMP_RAWKEY);
  EXPECT_EQ(m[0].code, NM_WHEEL_DOWN);
  EXPECT_EQ(m[1].code, NM_WHEEL_DOWN);
  EXPECT_EQ(m[2].code, NM_WHEEL_UP);
  // The version is shared by the whole process, so it is put back for the tests that follow.
  kvi_set_version(50, 1);
  CloseWindow(w);
  UnlockPubScreen(nullptr, s);
}

TEST(Intuition, ResizingSendsNewSizeAndRefreshWithinLimits) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  drain(w);
  // A sized layer is damaged whole: new size, then refresh.
  EXPECT_EQ(kvi_resize(w, 100, 100), 2);  // to the minimum
  // The requested 100 by 100 is raised to the minimum size open_main sets.
  EXPECT_EQ(w->Width, 320);
  EXPECT_EQ(w->Height, 160);
  EXPECT_EQ(w->GZZHeight, 160 - w->BorderTop - w->BorderBottom);
  auto m = drain(w);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].cls, IDCMP_NEWSIZE);
  EXPECT_EQ(m[1].cls, IDCMP_REFRESHWINDOW);
  // Ending the refresh with TRUE declares the damage repaired, which clears the layer's refresh
  // flag.
  BeginRefresh(w);
  EndRefresh(w, TRUE);
  EXPECT_FALSE(w->WLayer->Flags & LAYERREFRESH);
  EXPECT_EQ(kvi_resize(w, 320, 160), 0);  // no change, no message
  kvi_resize(w, 5000, 5000);              // cut to the screen
  // The window keeps its place at (10, 20) and only its size is cut, giving 790 by 580; an
  // oversized window being opened is moved instead.
  EXPECT_EQ(w->Width, 800 - 10);
  EXPECT_EQ(w->Height, 600 - 20);
  EXPECT_EQ(drain(w).size(), 2u);
  CloseWindow(w);
  UnlockPubScreen(nullptr, s);
}

TEST(Intuition, TitlesPointersRequestersAndDoubleClicks) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* w = open_main(s);
  ASSERT_NE(w, nullptr);
  // The all-ones pointer means leave the screen title alone, so it stays null as it was at
  // opening.
  SetWindowTitles(w, reinterpret_cast<CONST_STRPTR>("Nowy"), reinterpret_cast<CONST_STRPTR>(~IPTR(0)));
  EXPECT_STREQ(reinterpret_cast<const char*>(w->Title), "Nowy");
  EXPECT_EQ(w->ScreenTitle, nullptr);

  struct BitMap* bm = AllocBitMap(16, 16, 2, BMF_CLEAR, nullptr);
  APTR ptr = NewObject(nullptr, reinterpret_cast<CONST_STRPTR>(POINTERCLASS), POINTERA_BitMap, bm,
                       POINTERA_XOffset, -7, POINTERA_YOffset, -7, POINTERA_WordWidth, 1, POINTERA_XResolution,
                       POINTERXRESN_SCREENRES, POINTERA_YResolution, POINTERYRESN_SCREENRESASPECT, TAG_DONE);
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(NewObject(nullptr, reinterpret_cast<CONST_STRPTR>("nosuchclass"), TAG_DONE), nullptr);
  SetWindowPointer(w, WA_Pointer, ptr, WA_PointerDelay, TRUE, TAG_DONE);
  EXPECT_EQ(kvi_pointer(w), ptr);
  SetWindowPointer(w, WA_BusyPointer, TRUE, TAG_DONE);
  EXPECT_TRUE(kvi_busy_pointer(w));
  // A call without tags returns the window to the default pointer, dropping both the custom and
  // the busy one. This comes before DisposeObject so that the window no longer refers to the
  // object, and the bitmap the object was built on is freed last.
  SetWindowPointer(w, TAG_DONE);
  EXPECT_EQ(kvi_pointer(w), nullptr);
  EXPECT_FALSE(kvi_busy_pointer(w));
  DisposeObject(ptr);
  FreeBitMap(bm);

  struct EasyStruct es = {sizeof(struct EasyStruct), 0, reinterpret_cast<UBYTE*>(const_cast<char*>("Korvane")),
                          reinterpret_cast<UBYTE*>(const_cast<char*>("Trwa pobieranie plikow (%s).\n%ld%%")),
                          reinterpret_cast<UBYTE*>(const_cast<char*>("Zakoncz|Anuluj"))};
  // Each argument fills one IPTR slot in the order of the format: "2" for %s and -5 for %ld, while
  // %% takes none.
  const IPTR args[] = {reinterpret_cast<IPTR>("2"), static_cast<IPTR>(-5)};
  // Buttons count from 1 at the left, with 0 for the rightmost. With two buttons, 1 picks
  // "Zakoncz", while 7 names no button and comes back as 0.
  const LONG answers[] = {1, 7};
  kvi_answer_requests(answers, 2);
  EXPECT_EQ(EasyRequestArgs(w, &es, nullptr, const_cast<IPTR*>(args)), 1);
  EXPECT_STREQ(kvi_last_request(), "Trwa pobieranie plikow (2).\n-5%");
  EXPECT_STREQ(kvi_last_request_title(), "Korvane");
  EXPECT_EQ(EasyRequestArgs(w, &es, nullptr, const_cast<IPTR*>(args)), 0);  // no such button
  EXPECT_EQ(EasyRequestArgs(w, &es, nullptr, const_cast<IPTR*>(args)), 0);  // no answer left
  EXPECT_STREQ(kvi_last_request_buttons(), "Zakoncz|Anuluj");
  EXPECT_EQ(kvi_request_count(), 3);
  // Queues an answer of 1 and then resets: had the reset kept it, the next request would return 1
  // instead of 0.
  kvi_answer_requests(answers, 1);
  kvi_reset_requests();
  EXPECT_EQ(kvi_request_count(), 0);
  EXPECT_STREQ(kvi_last_request(), "");
  EXPECT_EQ(EasyRequestArgs(w, &es, nullptr, const_cast<IPTR*>(args)), 0);  // the answer left was forgotten
  kvi_reset_requests();

  // The arguments are seconds and microseconds of two clicks: 10.9 to 11.1 is 0.2 s and counts as
  // double. A full second is too long, and a second click earlier than the first is refused.
  EXPECT_TRUE(DoubleClick(10, 900000, 11, 100000));
  EXPECT_FALSE(DoubleClick(10, 0, 11, 0));
  EXPECT_FALSE(DoubleClick(11, 0, 10, 0));
  CloseWindow(w);
  UnlockPubScreen(nullptr, s);
}

// A modal loop of a second window, fed by a script each time the task is about to wait on that window's port.
struct Feed {
  struct Window* main = nullptr;
  std::vector<struct Window*> seen;
  // Calls made so far, which picks the next step of the script.
  int calls = 0;
};

// Injects one event per call: a key, then a button release, then the close gadget that ends the
// caller's loop. The argument is the Feed given to kvi_set_script, which must live as long as the
// script is set.
int feed(struct Window* w, void* arg) {
  auto* f = static_cast<Feed*>(arg);
  f->seen.push_back(w);
  switch (f->calls++) {
    case 0: kvi_key(nullptr, 0x20, 0); return 1;  // "a", to the active window: the dialog
    case 1: kvi_button(w, IECODE_LBUTTON, FALSE, 0); return 1;
    default: kvi_close_gadget(w); return 0;
  }
}

TEST(Intuition, ASecondWindowHasItsOwnPortAndAScriptFeedsItsWaits) {
  struct Screen* s = LockPubScreen(nullptr);
  struct Window* main = open_main(s);
  ASSERT_NE(main, nullptr);
  struct Window* d = OpenWindowTags(nullptr, WA_CustomScreen, s, WA_Left, 200, WA_Top, 150, WA_InnerWidth, 400,
                                    WA_InnerHeight, 130, WA_Title, "Haslo", WA_DragBar, TRUE, WA_DepthGadget,
                                    TRUE, WA_CloseGadget, TRUE, WA_Activate, TRUE, WA_SmartRefresh, TRUE,
                                    WA_RMBTrap, TRUE,
                                    WA_IDCMP, IDCMP_MOUSEBUTTONS | IDCMP_CLOSEWINDOW | IDCMP_VANILLAKEY, TAG_DONE);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->UserPort, nullptr);
  EXPECT_NE(d->UserPort, main->UserPort);
  // Borders from the screen's font: the title bar holds it.
  ASSERT_NE(d->IFont, nullptr);
  EXPECT_EQ(d->BorderTop, s->WBorTop + d->IFont->tf_YSize + 1);
  EXPECT_EQ(d->Width, 400 + d->BorderLeft + d->BorderRight);
  EXPECT_EQ(d->Height, 130 + d->BorderTop + d->BorderBottom);
  EXPECT_EQ(d->LeftEdge, 200);
  EXPECT_EQ(kvi_active(), d);
  // Leaves one message in the main window's port, to show later that the dialog's loop does not
  // take it.
  kvi_move(main, 5, 5);
  Feed f;
  kvi_set_script(feed, &f);
  std::vector<Msg> got;
  // Nothing is queued for the dialog in advance, so each wait relies on the script to supply a
  // message. The loop ends on the close message, after the rest of that batch has been recorded.
  for (bool done = false; !done;) {
    WaitPort(d->UserPort);
    for (const Msg& m : drain(d)) {
      got.push_back(m);
      done |= m.cls == IDCMP_CLOSEWINDOW;
    }
  }
  // Removes the script before the Feed it points to goes out of scope.
  kvi_set_script(nullptr, nullptr);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cls, IDCMP_VANILLAKEY);
  EXPECT_EQ(got[0].code, 'a');
  EXPECT_EQ(got[1].cls, IDCMP_MOUSEBUTTONS);
  EXPECT_EQ(got[1].code, SELECTUP);
  EXPECT_EQ(got[2].cls, IDCMP_CLOSEWINDOW);
  EXPECT_EQ(f.seen, std::vector<struct Window*>(3, d));
  EXPECT_EQ(kvi_pending(main), 1);  // its pointer move stays the main window's
  CloseWindow(d);
  // A window that cannot be opened.
  kvi_fail_windows(1);
  EXPECT_EQ(OpenWindowTags(nullptr, WA_CustomScreen, s, WA_InnerWidth, 100, WA_InnerHeight, 50, TAG_DONE),
            nullptr);
  // The same call now succeeds, so the forced failure covered one opening only.
  d = OpenWindowTags(nullptr, WA_CustomScreen, s, WA_InnerWidth, 100, WA_InnerHeight, 50, TAG_DONE);
  EXPECT_NE(d, nullptr);
  CloseWindow(d);
  CloseWindow(main);
  UnlockPubScreen(nullptr, s);
}

}  // namespace

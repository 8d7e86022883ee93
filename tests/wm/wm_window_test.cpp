// Windows and frames: creation messages, frame controls and layout, positions and restore words,
// invalidation and the erase-background protocol.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/draw.h"
#include "wm_fixture.h"

using namespace wmtest;

namespace {

// These tests drive windows and frames through the Win* calls and check the results in queried
// state, screen pixels and a message log. Client windows share one procedure, ClientProc, which
// records selected messages in gLog and takes its answers from gEraseResult and gPaintRed. SetUp
// resets these three globals, so a test may change them without affecting the next. Painting
// happens only when messages are dispatched, so a test that expects paint results calls Drain
// before looking.
Log gLog;
// Reply to WM_ERASEBACKGROUND: true asks the frame to fill the client, false leaves the pixels
// alone.
bool gEraseResult = true;
// When set, the client paints itself red; otherwise WM_PAINT goes on to the default procedure.
bool gPaintRed = false;

// Create, destroy and ordinary paint messages are logged and still reach WinDefWindowProc. The
// erase reply and the red paint return directly, because the default handling would replace the
// result under test.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: gLog.Add("create"); break;
    case WM_DESTROY: gLog.Add("destroy"); break;
    case WM_ERASEBACKGROUND: gLog.Add("erase"); return MRFROMLONG(gEraseResult);
    case WM_PAINT:
      gLog.Add("paint");
      if (gPaintRed) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        host::DrawTarget t;
        // The fixed, oversized rectangle spares the procedure from asking for the client's size.
        if (host::QueryDrawTarget(hwnd, &t)) host::FillRect(t, RECTL{0, 0, 10000, 10000}, 0xFF0000);
        WinEndPaint(hps);
        return MRFROMLONG(TRUE);
      }
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// No menu, icon or accelerator flags, so the frame needs no resources. With FCF_SHELLPOSITION the
// shell chooses the rectangle, so tests read it with Pos instead of assuming numbers.
constexpr ULONG kFrameFlags =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION;

class WindowTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    gLog.Clear();
    gEraseResult = true;
    gPaintRed = false;
    // CS_SIZEREDRAW is what the size-change test depends on: resizing invalidates the whole
    // client.
    WinRegisterClass(hab, "wmtest.client", ClientProc, CS_SIZEREDRAW, 0);
  }
  // Takes flags by value because WinCreateStdWindow wants a pointer, which then refers to this
  // local copy. The frame style is 0, so the frame starts hidden and tests that need pixels show
  // it first. The caller destroys the frame, and the client goes with it.
  HWND MakeFrame(HWND *client, ULONG flags = kFrameFlags, const char *title = "Frame") {
    return WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "wmtest.client", title, 0, NULLHANDLE, 256,
                              client);
  }
  // Dispatches until the queue is empty, without waiting. Paint messages keep coming while a
  // window has an invalid area, so the loop ends only because both paint paths in ClientProc
  // validate the window.
  void Drain() {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }
  // Packs position and size into a RECTL: xRight holds the width and yTop the height, not edges. A
  // frame at 10,10 sized 400 x 300 gives {10, 10, 400, 300}, so a right edge must be computed as
  // xLeft + xRight.
  static RECTL Pos(HWND hwnd) {
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    return RECTL{swp.x, swp.y, swp.cx, swp.cy};
  }
};

bool SameRect(const RECTL &a, const RECTL &b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A frame sized past the memory there is (/W:32000 /H:32000 under a limit): the call fails with
// the host's error and the frame keeps its size and pixels; nothing is thrown.
TEST_F(WindowTest, AFrameTooLargeForTheMemoryKeepsItsSizeAndTheCallFails) {
  HWND client;
  HWND frame = MakeFrame(&client);
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 10, 10, 400, 300, SWP_MOVE | SWP_SIZE));
  // The limit is set in a child process so that it cannot starve the remaining tests, and so that
  // a crash shows up as a signal in waitpid instead of ending the test run.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 512 << 20 is 536,870,912 bytes. A 32000 x 32000 surface has 1,024,000,000 pels, so even one
    // byte per pel would exceed the limit.
    rlimit limit{size_t(512) << 20, size_t(512) << 20};
    setrlimit(RLIMIT_AS, &limit);
    bool failed = !WinSetWindowPos(frame, 0, 0, 0, 32000, 32000, SWP_SIZE);
    bool error = WinGetLastError(hab) == PMERR_INSUFFICIENT_MEMORY;
    RECTL after = Pos(frame);
    bool kept = after.xRight == 400 && after.yTop == 300;
    // _exit skips the exit handlers and test teardown copied from the parent; the exit code
    // carries the verdict back.
    _exit(failed && error && kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the call did not return (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the call did not fail cleanly, or the frame changed";
  WinDestroyWindow(frame);
}
#endif

TEST_F(WindowTest, FixedFlagWordsCombineFromTheirConstants) {
  EXPECT_EQ(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE,
            0xC43Fu);
  // FCF_MINMAX covers both button bits (0x30), so 0x01 + 0x02 + 0x04 + 0x30 gives 0x37, the word
  // the reattaching test sends as a plain number.
  EXPECT_EQ(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINMAX, 0x37u);
  EXPECT_EQ(SWP_MINIMIZE | SWP_DEACTIVATE | SWP_NOREDRAW | SWP_SHOW, 0x0528);
  EXPECT_EQ(SWP_SHOW | SWP_ACTIVATE | SWP_MOVE | SWP_SIZE, 0x008B);
  EXPECT_EQ(SWP_HIDE, 0x0010);
  EXPECT_EQ(SWP_RESTORE, 0x1000);
  EXPECT_EQ(SWL_VISIBLE, 4);
  EXPECT_EQ(SWL_JUMPABLE, 2);
  EXPECT_EQ(QWS_XRESTORE, 12);
  EXPECT_EQ(QWS_CYRESTORE, 18);
}

TEST_F(WindowTest, CreateIsSentBeforeTheCallReturnsAndDestroyReachesChildren) {
  HWND parent = WinCreateWindow(HWND_DESKTOP, "wmtest.client", "p", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                                nullptr, nullptr);
  // Nothing has been dispatched yet, so the entry proves that WM_CREATE was sent directly and not
  // queued.
  EXPECT_EQ(gLog.Get(), std::vector<std::string>{"create"});
  HWND child = WinCreateWindow(parent, "wmtest.client", "c", WS_VISIBLE, 0, 0, 5, 5, 0, HWND_TOP,
                               7, nullptr, nullptr);
  EXPECT_EQ(WinWindowFromID(parent, 7), child);
  EXPECT_EQ(WinQueryWindow(child, QW_PARENT), parent);
  WinDestroyWindow(parent);
  // One entry for the parent and one for the child, which was never destroyed explicitly.
  EXPECT_EQ(gLog.Count("destroy"), 2u);
  EXPECT_FALSE(WinIsWindow(hab, child));
}

TEST_F(WindowTest, FrameHasItsControlsAndTheClientFillsTheRest) {
  HWND client;
  HWND frame = MakeFrame(&client);
  ASSERT_TRUE(frame);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  HWND title = WinWindowFromID(frame, FID_TITLEBAR);
  ASSERT_TRUE(title);
  EXPECT_TRUE(WinWindowFromID(frame, FID_SYSMENU));
  EXPECT_TRUE(WinWindowFromID(frame, FID_MINMAX));
  char text[64];
  WinQueryWindowText(title, sizeof text, text);
  EXPECT_STREQ(text, "Frame");
  RECTL f = Pos(frame), c = Pos(client), t = Pos(title);
  EXPECT_GT(c.xRight, 0);
  EXPECT_GT(c.yTop, 0);
  // y grows upward and yTop is a height here, so yBottom + yTop is the client's upper edge.
  EXPECT_EQ(t.yBottom, c.yBottom + c.yTop);  // the title bar sits right above the client
  EXPECT_LE(t.yBottom + t.yTop, f.yTop);
  EXPECT_EQ(c.xLeft + c.xRight + c.xLeft, f.xRight);  // the same border left and right
  WinSetWindowText(frame, "Renamed");
  WinQueryWindowText(title, sizeof text, text);
  EXPECT_STREQ(text, "Renamed");
  EXPECT_EQ(host::testing::FindTopLevelWindow("Renamed"), frame);
  WinDestroyWindow(frame);
}

TEST_F(WindowTest, DetachingAndReattachingFrameControlsRestoresTheLayout) {
  HWND client;
  HWND frame = MakeFrame(&client);
  const ULONG ids[] = {FID_TITLEBAR, FID_SYSMENU, FID_MINMAX};
  HWND controls[3];
  RECTL before[3];
  for (int i = 0; i < 3; ++i) controls[i] = WinWindowFromID(frame, ids[i]), before[i] = Pos(controls[i]);
  RECTL clientBefore = Pos(client);

  // Moving the controls under HWND_OBJECT takes them out of the frame but keeps their handles
  // valid for reattaching.
  for (HWND h : controls) WinSetParent(h, HWND_OBJECT, FALSE);
  // Changing the parent alone is not relied on for layout; this message tells the frame which
  // controls changed so that it arranges the client again.
  WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINMAX), 0);
  for (ULONG id : ids) EXPECT_EQ(WinWindowFromID(frame, id), NULLHANDLE);
  RECTL frameless = Pos(client);
  EXPECT_GT(frameless.yTop, clientBefore.yTop);  // the client takes the title bar's room

  for (HWND h : controls) WinSetParent(h, frame, FALSE);
  WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(0x37), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(WinWindowFromID(frame, ids[i]), controls[i]);
    EXPECT_TRUE(SameRect(Pos(controls[i]), before[i])) << i;
  }
  EXPECT_TRUE(SameRect(Pos(client), clientBefore));
  WinDestroyWindow(frame);
}

// Start-up's sequence: minimized and shown without redraw, hidden, restored; the frame ends
// restored and hidden with the shell's rectangle in its restore words.
TEST_F(WindowTest, MinimizeHideRestoreLeavesTheShellRectangleInTheRestoreWords) {
  HWND client;
  HWND frame = MakeFrame(&client);
  RECTL shell = Pos(frame);
  EXPECT_GT(shell.xRight, 0);
  // Without SWP_MOVE or SWP_SIZE the zero coordinates are ignored, so they must not end up in the
  // restore words.
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE | SWP_DEACTIVATE | SWP_NOREDRAW | SWP_SHOW);
  EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
  ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
  EXPECT_FALSE(style & WS_MINIMIZED);
  // SWP_RESTORE without SWP_SHOW must leave the hidden frame hidden.
  EXPECT_FALSE(style & WS_VISIBLE);
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XRESTORE), USHORT(shell.xLeft));
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_YRESTORE), USHORT(shell.yBottom));
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CXRESTORE), USHORT(shell.xRight));
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CYRESTORE), USHORT(shell.yTop));
  EXPECT_TRUE(SameRect(Pos(frame), shell));
  WinDestroyWindow(frame);
}

TEST_F(WindowTest, MinimizedFrameKeepsTheGivenPositionAndRestoresItsRectangle) {
  HWND client;
  HWND frame = MakeFrame(&client);
  RECTL shell = Pos(frame);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
  // Moving a minimized frame changes its minimized position only: 5 goes to QWS_XMINIMIZE while
  // QWS_XRESTORE keeps the shell's value.
  WinSetWindowPos(frame, NULLHANDLE, 5, 5, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_MOVE);
  ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZED);
  EXPECT_TRUE(style & WS_VISIBLE);
  RECTL p = Pos(frame);
  EXPECT_EQ(p.xLeft, 5);
  EXPECT_EQ(p.yBottom, 5);
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XMINIMIZE), 5);
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XRESTORE), USHORT(shell.xLeft));

  // Maximizing straight from the minimized state must not overwrite the saved rectangle, which the
  // later SWP_RESTORE has to bring back.
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
  style = WinQueryWindowULong(frame, QWL_STYLE);
  EXPECT_TRUE(style & WS_MAXIMIZED);
  EXPECT_FALSE(style & WS_MINIMIZED);
  RECTL desk;
  WinQueryWindowRect(HWND_DESKTOP, &desk);
  EXPECT_EQ(Pos(frame).xRight, desk.xRight);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
  EXPECT_FALSE(WinQueryWindowULong(frame, QWL_STYLE) & (WS_MAXIMIZED | WS_MINIMIZED));
  EXPECT_TRUE(SameRect(Pos(frame), shell));
  WinDestroyWindow(frame);
}

TEST_F(WindowTest, ShellPositionsCascadeOnTheDesktop) {
  HWND c1, c2;
  HWND a = MakeFrame(&c1), b = MakeFrame(&c2);
  RECTL ra = Pos(a), rb = Pos(b), desk;
  WinQueryWindowRect(HWND_DESKTOP, &desk);
  EXPECT_FALSE(SameRect(ra, rb));
  for (const RECTL &r : {ra, rb}) {
    EXPECT_GE(r.xLeft, 0);
    EXPECT_GE(r.yBottom, 0);
    // Left plus width, and below it bottom plus height, give the far edges, which must stay on the
    // desktop.
    EXPECT_LE(r.xLeft + r.xRight, desk.xRight);
    EXPECT_LE(r.yBottom + r.yTop, desk.yTop);
  }
  WinDestroyWindow(a);
  WinDestroyWindow(b);
}

// Invalidating a parent with the include-children flag FALSE still invalidates its children,
// unless it clips them.
TEST_F(WindowTest, InvalidationReachesChildrenUnlessTheParentClipsThem) {
  struct Case {
    ULONG parentStyle;
    BOOL includeChildren;
    bool childInvalid;
  } cases[] = {{0, FALSE, true}, {WS_CLIPCHILDREN, FALSE, false}, {WS_CLIPCHILDREN, TRUE, true}};
  for (const Case &c : cases) {
    HWND parent = WinCreateWindow(HWND_DESKTOP, "wmtest.client", "", WS_VISIBLE | c.parentStyle, 0,
                                  0, 40, 40, 0, HWND_TOP, 1, nullptr, nullptr);
    HWND child = WinCreateWindow(parent, "wmtest.client", "", WS_VISIBLE, 5, 5, 10, 10, 0, HWND_TOP,
                                 2, nullptr, nullptr);
    // Clears the invalid areas left by creation, so the queries below see only the effect of
    // WinInvalidateRect.
    Drain();
    WinInvalidateRect(parent, nullptr, c.includeChildren);
    EXPECT_TRUE(WinQueryUpdateRect(parent, nullptr));
    EXPECT_EQ(bool(WinQueryUpdateRect(child, nullptr)), c.childInvalid) << c.parentStyle;
    Drain();
    EXPECT_FALSE(WinQueryUpdateRect(child, nullptr));  // the default paint validates
    WinDestroyWindow(parent);
  }
}

// A frame paint asks its client whether to erase: TRUE fills the client with the window colour
// (so a client whose paint goes to the default procedure shows an empty area).
TEST_F(WindowTest, FrameFillsTheClientWhenEraseBackgroundReturnsTrue) {
  for (bool erase : {true, false}) {
    HWND client;
    HWND frame = MakeFrame(&client);
    WinShowWindow(frame, TRUE);
    // Red gives the client a known colour first. Red painting is then switched off, so only the
    // frame's fill can change the pixel: white if erased, still red if not.
    gPaintRed = true;
    Drain();
    EXPECT_EQ(host::testing::PixelAt(client, 3, 3), 0xFF0000u);
    gPaintRed = false;
    gEraseResult = erase;
    gLog.Clear();
    WinInvalidateRect(frame, nullptr, FALSE);
    Drain();
    std::vector<std::string> log = gLog.Get();
    // Stops the test before log[0] and log.back() are read from a log that is too short.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "erase");  // the frame paints first, then the client
    EXPECT_EQ(log.back(), "paint");
    EXPECT_EQ(host::testing::PixelAt(client, 3, 3), erase ? 0xFFFFFFu : 0xFF0000u) << erase;
    WinDestroyWindow(frame);
  }
}

TEST_F(WindowTest, SizeChangeInvalidatesASizeRedrawClient) {
  HWND client;
  HWND frame = MakeFrame(&client);
  WinShowWindow(frame, TRUE);
  Drain();
  // Drops the entries of the first paint, so the count below belongs to the resize alone.
  gLog.Clear();
  RECTL r = Pos(frame);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, r.xRight + 30, r.yTop + 20, SWP_SIZE);
  Drain();
  EXPECT_EQ(gLog.Count("paint"), 1u);
  RECTL c;
  WinQueryWindowRect(client, &c);
  EXPECT_EQ(c.xRight, Pos(client).xRight);
  WinDestroyWindow(frame);
}

TEST_F(WindowTest, WindowTextIsCutToTheBufferAndSwitchEntriesKeepTheirTitle) {
  HWND client;
  HWND frame = MakeFrame(&client, kFrameFlags, "A rather long title");
  char buf[6];
  // The six-byte buffer holds five characters and the terminator; the returned length leaves the
  // terminator out.
  EXPECT_EQ(WinQueryWindowText(frame, sizeof buf, buf), 5);
  EXPECT_STREQ(buf, "A rat");
  SWCNTRL sw{};
  sw.hwnd = frame;
  PID pid = 0;
  TID tid = 0;
  EXPECT_TRUE(WinQueryWindowProcess(frame, &pid, &tid));
  EXPECT_GT(pid, 0u);
  sw.idProcess = pid;
  sw.uchVisibility = SWL_VISIBLE;
  sw.fbJump = SWL_JUMPABLE;
  // The entry's title differs from the frame's, so finding it in the list shows that the switch
  // entry keeps its own text.
  std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", "Switch title");
  EXPECT_NE(WinAddSwitchEntry(&sw), NULLHANDLE);
  auto titles = host::testing::SwitchTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Switch title"), titles.end());
  WinDestroyWindow(frame);
}

}  // namespace

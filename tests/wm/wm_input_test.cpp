// Input: clicks, double clicks, key states, focus, system keys, closing, moving a frame by its
// title bar, the min/max buttons, pointers and the alarm.
#include <cstdio>

#include "internal/wm.h"
#include "wm_fixture.h"

using namespace wmtest;
namespace t = host::testing;

namespace {

// Injects clicks, keys and focus changes into a frame that lives on a UI thread, then compares
// what arrived with an expected list. InputProc turns input messages into short strings in the
// shared gLog. A test injects its events, waits through Settled until the window system is idle,
// and compares the whole log, so missing, extra and misordered messages show up alike. Tests of
// dragging, the min/max buttons and activation query the frame's state instead, after the same
// wait.
Log gLog;

// Mouse messages break out to the default procedure after logging, so normal click handling still
// runs. Keys, help and close return TRUE here instead; a close is therefore logged without
// destroying the window, and a test can ask for it twice.
MRESULT EXPENTRY InputProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  char line[96];
  // Bit 0x8000 means the button is down. The two characters stand for buttons 1 and 2, so "1-" is
  // the first alone and "12" is both.
  auto keys = [] {
    return std::string((WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000) ? "1" : "-") +
           ((WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & 0x8000) ? "2" : "-");
  };
  switch (msg) {
    case WM_BUTTON1DOWN: gLog.Add("down1 " + keys()); break;
    case WM_BUTTON1UP: gLog.Add("up1"); break;
    case WM_BUTTON1DBLCLK: gLog.Add("dbl1"); break;
    case WM_BUTTON2DOWN: gLog.Add("down2 " + keys()); break;
    case WM_BUTTON2UP: gLog.Add("up2"); break;
    case WM_BUTTON2DBLCLK: gLog.Add("dbl2"); break;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1);
      // Logged before the next line drops key releases, so a release shows up just when it carries
      // KC_LONEKEY.
      if ((fs & KC_KEYUP) && (fs & KC_LONEKEY)) gLog.Add("lone");
      if (fs & KC_KEYUP) return MRFROMLONG(TRUE);
      // The virtual key counts only if KC_VIRTUALKEY is set; without it vk prints 0, as in "char
      // 108 vk0 alt" for Alt+l.
      std::snprintf(line, sizeof line, "char %u vk%u%s", SHORT1FROMMP(mp2),
                    (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0u, (fs & KC_ALT) ? " alt" : "");
      gLog.Add(line);
      return MRFROMLONG(TRUE);
    }
    case WM_HELP: gLog.Add("help"); return MRFROMLONG(TRUE);
    case WM_CLOSE: gLog.Add("close"); return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.Clear();
    ui = std::make_unique<UiThread>([this](HAB hab) {
      WinRegisterClass(hab, "wmtest.input", InputProc, CS_SIZEREDRAW, 0);
      ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
      frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "wmtest.input", "Input", 0, 0, 1, &client);
      // A fixed rectangle replaces the shell's choice. SWP_ACTIVATE makes the frame active, which
      // the focus-loss test asserts at its start.
      WinSetWindowPos(frame, NULLHANDLE, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    });
    ASSERT_TRUE(t::WaitIdle());
    gLog.Clear();
  }
  void TearDown() override {
    // A window is destroyed on the thread that owns it, so this must come before the thread goes
    // away.
    ui->Run([this] { WinDestroyWindow(frame); });
    ui.reset();
  }
  // Returns the log without clearing it, so a second call in one test also sees the earlier
  // entries unless the test clears them.
  std::vector<std::string> Settled() {
    EXPECT_TRUE(t::WaitIdle());
    return gLog.Get();
  }
  std::unique_ptr<UiThread> ui;
  HWND frame = 0, client = 0;
};

TEST_F(InputTest, TwoClicksWithinTheDoubleClickTimeGiveADoubleClick) {
  // The last argument is the event's time, so the result doesn't hang on how fast the test runs.
  // Here 300 later and one pel away still pairs, and the second press arrives as a double click in
  // place of a down message.
  t::Click(client, 1, 10, 10, 1000);
  t::Click(client, 1, 11, 10, 1000 + 300);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down1 1-", "up1", "dbl1", "up1"}));
  gLog.Clear();
  t::Click(client, 2, 10, 10, 5000);
  t::Click(client, 2, 10, 10, 5000 + 900);  // too late
  // This is just 100 after the click before it, so the distance of 30 pels in x and y is what
  // prevents a pair.
  t::Click(client, 2, 40, 40, 5000 + 1000);  // too far
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down2 -2", "up2", "down2 -2", "up2", "down2 -2", "up2"}));
  gLog.Clear();
  t::Click(client, 2, 10, 10, 9000);
  t::Click(client, 2, 10, 10, 9100);
  t::Click(client, 2, 10, 10, 9200);  // a third click starts over
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down2 -2", "up2", "dbl2", "up2", "down2 -2", "up2"}));
}

// A loaded machine may route the two clicks of a double click far apart, or two clicks far
// apart close together: the display's own times of the presses decide.
TEST_F(InputTest, DoubleClickFollowsTheDisplaysTimeOfThePressesNotTheRouting) {
  auto click = [this](int x, uint32_t routed, uint32_t pressed) {
    t::MouseButton(client, 1, true, x, 10, routed, pressed);
    t::MouseButton(client, 1, false, x, 10, routed, pressed + 5);
  };
  click(10, 1000, 70000);
  click(11, 1000 + 900, 70000 + 120);  // routed late, pressed in time
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down1 1-", "up1", "dbl1", "up1"}));
  gLog.Clear();
  click(10, 5000, 80000);
  click(10, 5000 + 100, 80000 + 900);  // routed at once, pressed too late
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down1 1-", "up1", "down1 1-", "up1"}));
}

// The key state is the one at the time of each message, so the second button's message sees
// both buttons down even when the first is released before it is processed.
TEST_F(InputTest, KeyStateOfBothButtonsFollowsTheMessageBeingProcessed) {
  t::MouseButton(client, 1, true, 20, 20, 1000);
  t::MouseButton(client, 2, true, 20, 20, 1010);
  t::MouseButton(client, 1, false, 20, 20, 1020);
  t::MouseButton(client, 2, false, 20, 20, 1030);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down1 1-", "down2 12", "up1", "up2"}));
}

TEST_F(InputTest, KeysReachTheFocusWindowAndSystemKeysBecomeHelpAndClose) {
  ui->Run([this] { WinSetFocus(HWND_DESKTOP, client); });
  t::PressKey(VK_LEFT);
  t::PressKey(VK_SPACE, ' ');
  t::PressKey(0, 'l', KC_ALT);
  t::TypeChar('l');  // the text event after Alt+l is the same key: not a second character
  t::KeyUp(VK_ALT);
  t::TypeChar(0xE9);
  // F1 and Alt+F4 arrive as WM_HELP and WM_CLOSE, with no char entry beside them.
  t::PressKey(VK_F1);
  t::PressKey(VK_F4, 0, KC_ALT);
  char left[32], space[32];
  std::snprintf(left, sizeof left, "char 0 vk%u", unsigned(VK_LEFT));
  std::snprintf(space, sizeof space, "char 32 vk%u", unsigned(VK_SPACE));
  EXPECT_EQ(Settled(), (std::vector<std::string>{left, space, "char 108 vk0 alt", "char 233 vk0",
                                                 "help", "close"}));
}

TEST_F(InputTest, WindowManagerCloseAndSystemCommandCloseGiveClose) {
  t::RequestClose(frame);
  EXPECT_EQ(Settled(), std::vector<std::string>{"close"});
  WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(0x8004 /* SC_CLOSE */), nullptr);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"close", "close"}));
}

TEST_F(InputTest, ADisabledOwnerGetsNoInput) {
  // Input to the disabled frame is dropped, not kept for later: after EndModal the log holds just
  // the new click.
  host::BeginModal(frame);
  t::Click(client, 1, 10, 10);
  t::PressKey(VK_RIGHT);
  EXPECT_TRUE(Settled().empty());
  host::EndModal(frame);
  t::Click(client, 1, 10, 10);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"down1 1-", "up1"}));
}

TEST_F(InputTest, DraggingTheTitleBarMovesTheFrameWithoutAWindowManager) {
  HWND title = WinWindowFromID(frame, FID_TITLEBAR);
  SWP before, after;
  WinQueryWindowPos(frame, &before);
  t::MouseButton(title, 1, true, 20, 5);
  ASSERT_TRUE(t::WaitIdle());
  // From (20,5) to (60,-25) is 40 right and 30 down, since y grows upward; the frame must move by
  // the same amounts.
  t::MouseMove(title, 60, -25);
  ASSERT_TRUE(t::WaitIdle());
  t::MouseButton(title, 1, false, 20, 5);  // the title bar moved along under the pointer
  ASSERT_TRUE(t::WaitIdle());
  WinQueryWindowPos(frame, &after);
  EXPECT_EQ(after.x, before.x + 40);
  EXPECT_EQ(after.y, before.y - 30);
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
}

TEST_F(InputTest, DraggingTheSizingBorderSizesTheFrame) {
  SWP before, after;
  WinQueryWindowPos(frame, &before);
  // The right edge, half-way up: only the width changes.
  t::MouseButton(frame, 1, true, before.cx - 2, before.cy / 2);
  ASSERT_TRUE(t::WaitIdle());
  t::MouseMove(frame, before.cx - 2 + 50, before.cy / 2);
  ASSERT_TRUE(t::WaitIdle());
  // Same point as the move, unlike in the title bar drag, because the frame's origin stays put
  // while its right edge moves.
  t::MouseButton(frame, 1, false, before.cx - 2 + 50, before.cy / 2);
  ASSERT_TRUE(t::WaitIdle());
  WinQueryWindowPos(frame, &after);
  EXPECT_EQ(after.cx, before.cx + 50);
  EXPECT_EQ(after.cy, before.cy);
  EXPECT_EQ(after.x, before.x);
  RECTL client;
  WinQueryWindowRect(WinWindowFromID(frame, FID_CLIENT), &client);
  EXPECT_EQ(client.xRight, after.cx - 8);  // the client follows inside the 4-pel border
}

TEST_F(InputTest, MinMaxButtonsMinimizeAndRestore) {
  HWND minmax = WinWindowFromID(frame, FID_MINMAX);
  RECTL r;
  WinQueryWindowRect(minmax, &r);
  t::Click(minmax, 1, 2, 2);  // the left half: minimize
  ASSERT_TRUE(t::WaitIdle());
  EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
  // The zeros are ignored, since neither SWP_MOVE nor SWP_SIZE is given. The frame is back at its
  // normal size, so the width measured in r fits again.
  ui->Run([this] { WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE); });
  t::Click(minmax, 1, r.xRight - 2, 2, 100000);  // the right half: maximize
  ASSERT_TRUE(t::WaitIdle());
  EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MAXIMIZED);
}

TEST_F(InputTest, PointerAndAlarmAreObservable) {
  int alarms = t::AlarmCount();
  ui->Run([] {
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_WARNING));
  });
  EXPECT_EQ(t::CurrentPointer(), SPTR_WAIT);
  EXPECT_EQ(t::AlarmCount(), alarms + 1);
  ui->Run([] { WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE)); });
  EXPECT_EQ(t::CurrentPointer(), SPTR_ARROW);
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 0x1234));
}

}  // namespace

TEST_F(InputTest, FocusOnAFrameItsModalDialogDisablesActivatesTheDialog) {
  HWND dialog = 0;
  ui->Run([&] {
    FRAMECDATA data{sizeof(FRAMECDATA), FCF_TITLEBAR, 0, 0};
    dialog = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Dialog", 0, 150, 150, 120, 80, frame,
                             HWND_TOP, 2, &data, nullptr);
    WinShowWindow(dialog, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, dialog);
  });
  host::BeginModal(frame);
  // The screen gives the frame the focus (a click on it, a window manager's choice): the
  // activation passes on to the dialog, by focus gain and by click alike.
  for (int viaClick = 0; viaClick < 2; ++viaClick) {
    // Each pass asks for the frame to be active first, so the check doesn't just see the dialog
    // left active by the step before.
    ui->Run([&] { WinSetActiveWindow(HWND_DESKTOP, frame); });
    if (viaClick)
      t::Click(client, 1, 10, 10);
    else
      t::ReportFocus(frame, true);
    ASSERT_TRUE(t::WaitIdle());
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), dialog) << (viaClick ? "click" : "focus gain");
  }
  // With the modal state over, the same report leaves the frame active although the dialog still
  // exists.
  host::EndModal(frame);
  t::ReportFocus(frame, true);
  ASSERT_TRUE(t::WaitIdle());
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
  ui->Run([&] { WinDestroyWindow(dialog); });
}

TEST_F(InputTest, FocusLostToAnotherApplicationShowsTheFrameInactiveUntilItReturns) {
  ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
  t::ReportFocus(frame, false);
  ASSERT_TRUE(t::WaitIdle());
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), NULLHANDLE);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);  // keys still go where they went
  t::ReportFocus(frame, true);
  ASSERT_TRUE(t::WaitIdle());
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
}

TEST_F(InputTest, AnAltWhoseKeyTheScreenTookAwayIsNotALoneAlt) {
  char altDown[32];
  std::snprintf(altDown, sizeof altDown, "char 0 vk%u alt", unsigned(VK_ALT));
  t::KeyDown(VK_ALT, 0, KC_ALT);
  t::KeyUp(VK_ALT);
  EXPECT_EQ(Settled(), (std::vector<std::string>{altDown, "lone"}));
  gLog.Clear();
  // Alt+F9 taken by a window manager: Alt reaches us, F9 does not, the focus goes and returns.
  t::KeyDown(VK_ALT, 0, KC_ALT);
  t::ReportFocus(frame, false);
  // The focus coming back doesn't make Alt lone again: the release has no KC_LONEKEY and InputProc
  // drops it, leaving just the press in the log.
  t::ReportFocus(frame, true);
  t::KeyUp(VK_ALT);
  EXPECT_EQ(Settled(), std::vector<std::string>{altDown});
}

// Menus, accelerators, dialogs, message boxes and the file dialog on the headless display.
// The test thread owns the windows; keys are posted as WM_CHAR, which passes accelerator
// translation like typed keys do.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/layout.h"
#include "host.h"
#include "internal/paths.h"
#include "internal/wm.h"
#include "test_resource_table.h"
#include "testing.h"
#include "testing_ctl.h"

namespace {

using Clock = std::chrono::steady_clock;
// Drives real windows from the thread that owns them and checks what reaches the client window,
// the trace file and the host's testing queries. ClientProc stores the messages of interest in a
// shared list, and tests usually take them through AwaitReceived, which dispatches until enough
// have arrived. Calls such as WinDlgBox keep the test thread busy until the dialog ends, so a
// second thread plays the user and waits with WaitFor, which dispatches nothing. This limit of ten
// seconds bounds both kinds of wait.
constexpr int kTimeoutMs = 10000;

// The low words of mp1 and mp2. For WM_COMMAND they are the command and its source; for
// WM_BUTTON1DOWN id holds the x position of the click.
struct Received {
  ULONG msg;
  USHORT id;
  USHORT source;
};

// Guards received: ClientProc, TakeReceived and the conditions that look at the list while pumping
// lock it around each access.
std::mutex receivedMutex;
std::vector<Received> received;

// Commands, help and close stop here with TRUE, so a WM_CLOSE is recorded without its default
// handling. A button press is recorded and then passed on for its default handling.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND || msg == WM_HELP || msg == WM_BUTTON1DOWN || msg == WM_CLOSE) {
    std::lock_guard<std::mutex> lock(receivedMutex);
    received.push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)});
    return msg == WM_BUTTON1DOWN ? WinDefWindowProc(hwnd, msg, mp1, mp2) : MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::vector<Received> TakeReceived() {
  std::lock_guard<std::mutex> lock(receivedMutex);
  std::vector<Received> out;
  // Swapping under the lock hands over the messages and empties the list in one step, so nothing
  // can slip in between and be lost.
  out.swap(received);
  return out;
}

// Shared by the whole program run; the first suite to start fills it in.
HAB hab = NULLHANDLE;
std::string tracePath;

// The trace lines of one kind written so far.
std::vector<std::string> TraceLines(const std::string &kind) {
  std::ifstream in(tracePath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, kind.size() + 1, kind + " ") == 0) lines.push_back(line);
  return lines;
}

bool PumpUntil(const std::function<bool()> &done);
void Pump();

// Dispatches until at least n messages were received, then takes them all.
std::vector<Received> AwaitReceived(size_t n = 1) {
  bool arrived = PumpUntil([n] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    return received.size() >= n;
  });
  EXPECT_TRUE(arrived) << "waiting for " << n << " messages";
  // Drains the queue after the n-th message so that surplus ones are returned too. Tests can then
  // compare the size exactly and notice a doubled command.
  Pump();
  return TakeReceived();
}

// Dispatches everything the thread's queue holds now, sent messages included.
void Pump() {
  QMSG q;
  // The bound ends the loop even if handling a message keeps posting new ones.
  for (int i = 0; i < 100000 && WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE); ++i) WinDispatchMsg(hab, &q);
}

// Dispatches until done() holds (or the time-out); done is checked after every message.
bool PumpUntil(const std::function<bool()> &done) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  QMSG q;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    // Peeks instead of blocking for a message, because done() may come true through another thread
    // without anything arriving in this queue.
    if (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    else std::this_thread::yield();
  }
  return true;
}

// Waits, off the windows' thread, until cond holds.
bool WaitFor(const std::function<bool()> &cond) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!cond()) {
    if (Clock::now() > deadline) return false;
    // Only yields. On the thread that owns the windows, a condition that needs one of them to act
    // would run into the time-out.
    std::this_thread::yield();
  }
  return true;
}

// Packs a WM_CHAR: flags, a repeat count of 1 and no scan code in the first parameter, character
// and virtual key in the second. KC_CHAR or KC_VIRTUALKEY in the flags says which of the two
// counts.
void PostKey(HWND hwnd, USHORT fs, USHORT ch, USHORT vk) {
  WinPostMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}
// extra adds modifiers; KC_SHIFT with VK_RIGHT, for example, extends a selection.
void PostVirtualKey(HWND hwnd, USHORT vk, USHORT extra = 0) { PostKey(hwnd, KC_VIRTUALKEY | extra, 0, vk); }
void PostAltChar(HWND hwnd, char c) { PostKey(hwnd, KC_CHAR | KC_ALT, USHORT(c), 0); }
void PostChar(HWND hwnd, char c) { PostKey(hwnd, KC_CHAR, USHORT(c), 0); }

// Gives each test a new frame with menu and accelerators from TID_MAIN, so attribute changes end
// with the test. The message queue, window class and trace file are made once and stay.
class WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The final 0 keeps a display already chosen in the environment. The trace path below is set
    // with 1 and replaces an existing one; it contains the process id so that parallel runs do not
    // share a file.
    setenv("VIMORA_DISPLAY", "headless", 0);
    // FileDialogTest inherits this function, so it runs once per suite; the check keeps the second
    // suite from creating the queue and class again.
    if (!hab) {
      tracePath = "/tmp/vimora-dialogs-trace-" + std::to_string(getpid()) + ".txt";
      setenv("VIMORA_TRACE", tracePath.c_str(), 1);
      // The handler can use tracePath because that string was constructed before the registration
      // and is therefore destroyed after the handler has run.
      std::atexit([] { std::remove(tracePath.c_str()); });
      hab = WinInitialize(0);
      WinCreateMsgQueue(hab, 0);
      WinRegisterClass(hab, "DialogsTestClient", ClientProc, CS_SIZEREDRAW, 0);
    }
  }

  void SetUp() override {
    ASSERT_NE(hab, NULLHANDLE);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_ACCELTABLE;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DialogsTestClient", "Menus", 0, NULLHANDLE,
                                TID_MAIN, &client_);
    ASSERT_NE(frame_, NULLHANDLE);
    WinSetWindowPos(frame_, HWND_TOP, 100, 100, 600, 400, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    // Keys fed through the testing calls name no target window, so the focus has to be on the
    // client before a test begins.
    WinSetFocus(HWND_DESKTOP, client_);
    menu_ = WinWindowFromID(frame_, FID_MENU);
    ASSERT_NE(menu_, NULLHANDLE);
    // Creating, showing and activating the frame puts messages in the queue. They are handled and
    // thrown away here so that a test counts only its own.
    Pump();
    TakeReceived();
  }

  void TearDown() override {
    // The frame is null when SetUp failed early. The pump afterwards clears what its destruction
    // left in the queue, before the next test makes a new frame.
    if (frame_) WinDestroyWindow(frame_);
    Pump();
  }

  // TRUE makes the menu search its pull-downs as well, and the full mask returns the whole
  // attribute word.
  USHORT Attr(USHORT id) {
    return SHORT1FROMMR(WinSendMsg(menu_, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(0xFFFF)));
  }

  HWND frame_ = NULLHANDLE, client_ = NULLHANDLE, menu_ = NULLHANDLE;
};

TEST_F(WindowsTest, FrameLoadsItsMenuBarFromTheResource) {
  EXPECT_EQ(host::testing::FrameMenu(frame_), menu_);
  EXPECT_EQ(Attr(TID_SCALED), MIA_CHECKED);
  EXPECT_EQ(Attr(TID_LOCKED), MIA_DISABLED);
  char text[64];
  // The second half of the first parameter is the buffer size; the answer is the text length
  // without its terminator.
  LONG n = LONGFROMMR(WinSendMsg(menu_, MM_QUERYITEMTEXT, MPFROM2SHORT(TID_OPEN, sizeof text), MPFROMP(text)));
  EXPECT_STREQ(text, "~Open...\tAlt+o");
  EXPECT_EQ(n, LONG(std::strlen(text)));
}

TEST_F(WindowsTest, AttributeChangesFromAnotherThreadReachTheMenu) {
  std::atomic<bool> done{false};
  std::atomic<ULONG> answers{0};
  std::thread worker([&] {
    HAB whab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(whab, 0);
    // As a slide show does: enable, check, and query back, each a blocking send.
    for (int round = 0; round < 20; ++round) {
      // Even rounds set the check mark and odd rounds clear it, while the disabled bit is in the
      // mask and off in every value. Round 19, the last, therefore leaves the item with no bits
      // set.
      USHORT value = (round % 2) ? 0 : MIA_CHECKED;
      if (LONGFROMMR(WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(TID_LOCKED, TRUE),
                                MPFROM2SHORT(MIA_DISABLED | MIA_CHECKED, value))))
        ++answers;
    }
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(TID_LOCKED, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
    WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(TID_DEEP, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    WinDestroyMsgQueue(hmq);
    WinTerminate(whab);
    done = true;
  });
  // Each WinSendMsg of the worker waits until this thread handles it, so joining without pumping
  // first would block both threads for good.
  bool finished = PumpUntil([&] { return done.load(); });
  // Comes before the ASSERT below: leaving the function with a joinable thread would end the whole
  // program.
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(answers.load(), 20u);
  EXPECT_EQ(Attr(TID_LOCKED), 0) << "the last change wins";
  USHORT attr = 0;
  ASSERT_TRUE(host::testing::QueryMenuItem(menu_, TID_DEEP, &attr));
  EXPECT_EQ(attr, MIA_CHECKED);
}

// The keys are posted to the client, but menu mode takes them over. The exact count of one shows
// that none of them also got through as a command of its own.
TEST_F(WindowsTest, KeyboardNavigationSendsTheChosenItemsCommand) {
  // F10 makes "File" hot; Right moves to "View"; Down opens it; Enter chooses its first item.
  PostVirtualKey(client_, VK_F10);
  PostVirtualKey(client_, VK_RIGHT);
  PostVirtualKey(client_, VK_DOWN);
  PostVirtualKey(client_, VK_ENTER);
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, ULONG(WM_COMMAND));
  EXPECT_EQ(got[0].id, TID_SCALED);
  EXPECT_EQ(got[0].source, CMDSRC_MENU);
  EXPECT_TRUE(host::testing::OpenMenus().empty()) << "choosing closes the menu";

  // Alt+mnemonic opens a pull-down; a letter chooses by mnemonic; Down skips the separator.
  PostAltChar(client_, 'f');
  PostChar(client_, 'a');
  got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  // The 'a' is the letter after the tilde in "Wrap ~around", just as Alt+f opens "~File".
  EXPECT_EQ(got[0].id, TID_WRAP);

  PostVirtualKey(client_, VK_F10);
  PostVirtualKey(client_, VK_DOWN);  // File open, "Open..." hot
  PostVirtualKey(client_, VK_UP);    // wraps to "Wrap around", past the separator
  PostVirtualKey(client_, VK_UP);    // "Save"
  PostVirtualKey(client_, VK_ENTER);
  got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, TID_SAVE);
}

TEST_F(WindowsTest, EscapeLeavesMenuModeWithoutACommand) {
  PostVirtualKey(client_, VK_F10);
  PostVirtualKey(client_, VK_DOWN);
  Pump();
  EXPECT_EQ(host::testing::OpenMenus().size(), 1u);
  // One Esc per level: the first closes the pull-down, the second leaves the bar.
  PostVirtualKey(menu_, VK_ESC);
  PostVirtualKey(menu_, VK_ESC);
  Pump();
  EXPECT_TRUE(host::testing::OpenMenus().empty());
  EXPECT_TRUE(TakeReceived().empty());
  // Keys reach the client again: an accelerator works.
  PostAltChar(client_, 's');
  std::vector<Received> got = AwaitReceived();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].id, TID_SAVE);
}

// The same walk as with posted keys, but fed in as typed input, so the host itself has to find the
// window that gets each key.
TEST_F(WindowsTest, TypedKeysWalkTheMenuAndEscapeTwiceLeavesIt) {
  for (int vk : {VK_F10, VK_RIGHT, VK_DOWN}) host::testing::PressKey(vk);
  // Waits for the pull-down to open, so that the two Esc keys each have a level to leave.
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  host::testing::PressKey(VK_ESC);
  host::testing::PressKey(VK_ESC);
  host::testing::PressKey(0, 'o', KC_ALT);  // an accelerator again once the menu is left
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, TID_OPEN);
  EXPECT_TRUE(host::testing::OpenMenus().empty());
}

TEST_F(WindowsTest, AloneAltStartsMenuModeButAltWithAKeyDoesNot) {
  // Alt+o as typed: Alt down, o, Alt up. The accelerator fires and no menu mode follows.
  host::testing::KeyDown(VK_ALT, 0, KC_ALT);
  // The key between Alt down and Alt up makes the difference: if it went unnoticed, releasing Alt
  // would look like Alt on its own and start menu mode.
  host::testing::PressKey(0, 'o', KC_ALT);
  host::testing::KeyUp(VK_ALT);
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, TID_OPEN);
  // Alt alone, then Down: the first pull-down opens.
  host::testing::KeyDown(VK_ALT, 0, KC_ALT);
  host::testing::KeyUp(VK_ALT);
  host::testing::PressKey(VK_DOWN);
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  host::testing::PressKey(VK_ESC);
  host::testing::PressKey(VK_ESC);
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().empty(); }));
}

TEST_F(WindowsTest, DisabledItemsAndTheirAcceleratorsDoNotFire) {
  // Space is the accelerator of the disabled "Locked item".
  PostVirtualKey(client_, VK_SPACE);
  // Choosing it in the menu does nothing either: View, Down, Down (to Locked), Enter.
  PostVirtualKey(client_, VK_F10);
  PostVirtualKey(client_, VK_RIGHT);
  PostVirtualKey(client_, VK_DOWN);
  PostVirtualKey(client_, VK_DOWN);
  // Handles the keys so far, so that the pull-down is open before Enter goes to the menu window
  // itself.
  Pump();
  PostVirtualKey(menu_, VK_ENTER);
  PostVirtualKey(menu_, VK_ESC);
  PostVirtualKey(menu_, VK_ESC);
  // Alt+o still works afterwards: it proves the keys above have all been handled.
  PostAltChar(client_, 'o');
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, TID_OPEN);

  // Once the item is enabled the same Space gives its command, so it was the item's state that
  // held the key back and not a missing accelerator.
  WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(TID_LOCKED, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
  PostVirtualKey(client_, VK_SPACE);
  got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, TID_LOCKED);
  EXPECT_EQ(got[0].source, CMDSRC_ACCELERATOR);
}

// With the menu moved away from the frame, F3 and Alt+k still give commands, and Space is still
// refused because the detached menu goes on deciding what is disabled.
TEST_F(WindowsTest, AcceleratorsWorkWhileTheFrameControlsAreDetached) {
  WinSetParent(menu_, HWND_OBJECT, FALSE);
  WinSendMsg(frame_, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);
  PostVirtualKey(client_, VK_F3);
  PostVirtualKey(client_, VK_SPACE);  // still disabled in the detached menu
  PostAltChar(client_, 'k');
  std::vector<Received> got = AwaitReceived(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, TID_QUIT);
  EXPECT_EQ(got[1].id, TID_SCALED);
  // Puts the menu back under the frame, so that destroying the frame in TearDown takes it along.
  WinSetParent(menu_, frame_, FALSE);
}

// Left from the first item wraps round to the last. That one has the MIS_HELP style and no
// pull-down, so Enter sends WM_HELP in place of WM_COMMAND.
TEST_F(WindowsTest, HelpItemGivesWmHelp) {
  PostVirtualKey(client_, VK_F10);
  PostVirtualKey(client_, VK_LEFT);  // from File round to F1=Help
  PostVirtualKey(client_, VK_ENTER);
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, ULONG(WM_HELP));
  EXPECT_EQ(got[0].id, TID_HELP);
}

TEST_F(WindowsTest, MouseOpensAPullDownAndChoosesAnItem) {
  RECTL bar{};
  WinQueryWindowRect(menu_, &bar);
  host::testing::Click(menu_, 1, 12, bar.yTop / 2);  // on "File"
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  HWND pulldown = host::testing::OpenMenus()[0];
  RECTL r{};
  WinQueryWindowRect(pulldown, &r);
  RECTL onScreen{};
  host::DesktopRect(pulldown, &onScreen);
  RECTL barOnScreen{};
  host::DesktopRect(menu_, &barOnScreen);
  // The two windows have different parents, so both rectangles are taken on the desktop. With y
  // growing upwards, hanging from the bar means that the pull-down's top equals the bar's bottom.
  EXPECT_EQ(onScreen.yTop, barOnScreen.yBottom) << "the pull-down hangs from the bar";
  // Window coordinates start at the lower left corner, so the first row lies just below yTop.
  host::testing::Click(pulldown, 1, 30, r.yTop - 8);  // the first row: "Open..."
  // Waits for the command itself and not for a count, since other recorded messages may come
  // before it; that is also why the last entry is checked below.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    for (const Received &x : received)
      if (x.msg == WM_COMMAND) return true;
    return false;
  }));
  std::vector<Received> got = TakeReceived();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().id, TID_OPEN);
  EXPECT_TRUE(host::testing::OpenMenus().empty());
}

TEST_F(WindowsTest, ClickOutsideClosesTheMenu) {
  RECTL bar{};
  WinQueryWindowRect(menu_, &bar);
  host::testing::Click(menu_, 1, 12, bar.yTop / 2);
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  host::testing::Click(client_, 1, 300, 100);  // ends menu mode and goes no further
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().empty(); }));
  // The two clicks differ in x, and id holds that x: 310 shows that this click arrived and the one
  // at 300 did not.
  host::testing::Click(client_, 1, 310, 110);
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, ULONG(WM_BUTTON1DOWN));
  EXPECT_EQ(got[0].id, 310);
}

TEST_F(WindowsTest, SystemMenuOpensFromItsButtonAndCloseGivesWmClose) {
  HWND button = WinWindowFromID(frame_, FID_SYSMENU);
  ASSERT_NE(button, NULLHANDLE);
  host::testing::Click(button, 1, 4, 4);
  ASSERT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  HWND popup = host::testing::OpenMenus()[0];
  // Up on the first entry wraps to the last, as in the pull-downs of the bar.
  PostVirtualKey(popup, VK_UP);  // from Restore round to Close
  PostVirtualKey(popup, VK_ENTER);
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, ULONG(WM_CLOSE));
  EXPECT_TRUE(host::testing::OpenMenus().empty());
}

// ---- Dialogs ----

TEST_F(WindowsTest, OwnerTakesNoInputWhileADialogRuns) {
  // WinDlgBox does not return until the dialog ends, so the input has to come from another thread.
  // It waits until the dialog is visible, as earlier input could still reach the owner.
  std::thread user([&] {
    ASSERT_TRUE(WaitFor([] { return !host::testing::OpenDialogs().empty(); }));
    HWND dlg = host::testing::OpenDialogs()[0];
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowVisible(dlg); }));
    host::testing::Click(client_, 1, 20, 20);  // dropped: the owner is disabled
    host::testing::PressKey(VK_ESC);           // to the dialog, which has the focus
  });
  ULONG result = WinDlgBox(HWND_DESKTOP, client_, nullptr, NULLHANDLE, TID_DIALOG, nullptr);
  user.join();
  EXPECT_EQ(result, ULONG(DID_CANCEL));
  host::testing::Click(client_, 1, 30, 30);  // accepted again
  std::vector<Received> got = AwaitReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, ULONG(WM_BUTTON1DOWN));
  EXPECT_EQ(got[0].id, 30) << "the click after the dialog, not the one during it";
}

// WinLoadDlg creates the dialog without running it, so it can be measured on this thread and has
// to be destroyed by hand. Expected sizes come from the current units, so the test does not depend
// on the font.
TEST_F(WindowsTest, DialogTemplateIsLaidOutInDialogUnits) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, client_, nullptr, NULLHANDLE, TID_DIALOG, nullptr);
  ASSERT_NE(dlg, NULLHANDLE);
  host::DialogUnits u = host::CurrentDialogUnits();
  HWND ok = WinWindowFromID(dlg, DID_OK), text = WinWindowFromID(dlg, TID_LEFT_TEXT);
  ASSERT_NE(ok, NULLHANDLE);
  ASSERT_NE(text, NULLHANDLE);
  SWP okPos{}, textPos{};
  WinQueryWindowPos(ok, &okPos);
  WinQueryWindowPos(text, &textPos);
  EXPECT_EQ(okPos.cx, u.X(32));
  EXPECT_EQ(okPos.cy, u.Y(10));
  EXPECT_EQ(textPos.cx, u.X(120));
  // Same border offset for both; the distance between them is in dialog units.
  EXPECT_EQ(textPos.y - okPos.y, u.Y(40) - u.Y(3));
  EXPECT_EQ(textPos.x - okPos.x, 0);
  // Relative to the owner's lower left corner.
  RECTL owner{}, dialog{};
  host::DesktopRect(client_, &owner);
  host::DesktopRect(dlg, &dialog);
  // The template places the dialog at 10, 20, counted from the lower left corner of the owner.
  EXPECT_EQ(dialog.xLeft, owner.xLeft + u.X(10));
  EXPECT_EQ(dialog.yBottom, owner.yBottom + u.Y(20));
  WinDestroyWindow(dlg);
}

TEST_F(WindowsTest, DialogBelowAndLeftOfItsOwnerStaysOnTheScreen) {
  // In the corner of the screen nothing makes up for the template's -50 and -70, so the dialog has
  // to be moved to be seen whole.
  WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_MOVE);
  HWND dlg = WinLoadDlg(HWND_DESKTOP, client_, nullptr, NULLHANDLE, TID_OFFSCREEN_DIALOG, nullptr);
  ASSERT_NE(dlg, NULLHANDLE);
  RECTL r{};
  host::DesktopRect(dlg, &r);
  EXPECT_GE(r.xLeft, 0);
  EXPECT_GE(r.yBottom, 0);
  // The right and top edges of a rectangle are exclusive, so they may equal the screen size.
  EXPECT_LE(r.xRight, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  EXPECT_LE(r.yTop, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  WinDestroyWindow(dlg);
}

std::atomic<int> closes{0};
// Counts WM_CLOSE and leaves the handling to the default procedure. Esc and Alt+F4 both end with
// DID_CANCEL, and only this count tells them apart.
MRESULT EXPENTRY CountingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CLOSE) ++closes;
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(WindowsTest, EnterEscapeAndAltF4EndADialog) {
  struct Case {
    const char *what;
    USHORT fs, vk;
    ULONG result;
    int closes;
  } cases[] = {
      {"Enter presses the default button", KC_VIRTUALKEY, VK_ENTER, DID_OK, 0},
      {"Esc cancels", KC_VIRTUALKEY, VK_ESC, DID_CANCEL, 0},
      {"Alt+F4 closes", KC_VIRTUALKEY | KC_ALT, VK_F4, DID_CANCEL, 1},
  };
  for (const Case &c : cases) {
    closes = 0;
    std::thread presser([&] {
      // The dialog exists and has the focus somewhere inside: the key goes there.
      ASSERT_TRUE(WaitFor([] { return !host::testing::OpenDialogs().empty(); }));
      HWND dlg = host::testing::OpenDialogs()[0];
      ASSERT_TRUE(WaitFor([&] { return WinIsWindowVisible(dlg); }));
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      // Sends the key to the window with the focus if that belongs to the dialog, otherwise to the
      // dialog itself, so it cannot land in the owner.
      PostKey(focus && host::TopLevelOf(focus) == dlg ? focus : dlg, c.fs, 0, c.vk);
    });
    ULONG result = WinDlgBox(HWND_DESKTOP, client_, CountingDlgProc, NULLHANDLE, TID_DIALOG, nullptr);
    presser.join();
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(closes.load(), c.closes) << c.what;
    EXPECT_TRUE(host::testing::OpenDialogs().empty()) << c.what;
  }
}

// Typed keys go where the focus is, so F10 opens the menu only if ending the dialog gave the focus
// back to the frame.
TEST_F(WindowsTest, KeysReachTheFrameAgainAfterADialog) {
  std::thread presser([&] {
    ASSERT_TRUE(WaitFor([] { return !host::testing::OpenDialogs().empty(); }));
    HWND dlg = host::testing::OpenDialogs()[0];
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowVisible(dlg); }));
    host::testing::PressKey(VK_ESC);
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client_, nullptr, NULLHANDLE, TID_DIALOG, nullptr), ULONG(DID_CANCEL));
  presser.join();
  host::testing::PressKey(VK_F10);
  host::testing::PressKey(VK_DOWN);
  EXPECT_TRUE(PumpUntil([] { return host::testing::OpenMenus().size() == 1; }));
  host::testing::PressKey(VK_ESC);
  host::testing::PressKey(VK_ESC);
  EXPECT_TRUE(PumpUntil([] { return host::testing::OpenMenus().empty(); }));
}

// Changes the system menu during WM_INITDLG, before the dialog is used. It returns TRUE there
// because it has set the focus itself, which tells the host not to choose one. WM_CLOSE is turned
// into a posted Cancel command, so the dialog ends with DID_CANCEL through the usual command
// handling.
MRESULT EXPENTRY SystemMenuDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    HWND sys = WinWindowFromID(hwnd, FID_SYSMENU);
    for (USHORT item : {USHORT(SC_RESTORE), USHORT(SC_SIZE), USHORT(SC_MINIMIZE), USHORT(SC_MAXIMIZE)})
      WinSendMsg(sys, MM_REMOVEITEM, MPFROM2SHORT(item, TRUE), MPVOID);
    WinSendMsg(sys, MM_SETITEMTEXT, MPFROMSHORT(SC_CLOSE), MPFROMP("~Cancel\tAlt+F4"));
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_OK));
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_CLOSE) {
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    return MRFROMLONG(TRUE);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(WindowsTest, DialogSystemMenuItemsCanBeRemovedAndRenamed) {
  std::vector<std::string> texts;
  std::thread presser([&] {
    ASSERT_TRUE(WaitFor([] { return !host::testing::OpenDialogs().empty(); }));
    HWND dlg = host::testing::OpenDialogs()[0];
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowVisible(dlg); }));
    HWND sys = WinWindowFromID(dlg, FID_SYSMENU);
    for (USHORT item : {USHORT(SC_RESTORE), USHORT(SC_MOVE), USHORT(SC_SIZE), USHORT(SC_MINIMIZE),
                        USHORT(SC_MAXIMIZE), USHORT(SC_CLOSE)}) {
      // Starts empty, so a removed item shows as "" even if the query writes nothing.
      char text[64] = "";
      WinSendMsg(sys, MM_QUERYITEMTEXT, MPFROM2SHORT(item, sizeof text), MPFROMP(text));
      texts.push_back(text);
    }
    // Close from the system menu: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE.
    WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
  });
  ULONG result = WinDlgBox(HWND_DESKTOP, client_, SystemMenuDlgProc, NULLHANDLE, TID_DIALOG, nullptr);
  presser.join();
  EXPECT_EQ(result, ULONG(DID_CANCEL));
  EXPECT_EQ(texts, (std::vector<std::string>{"", "~Move\tAlt+F7", "", "", "", "~Cancel\tAlt+F4"}));
}

// ---- Message boxes ----

TEST_F(WindowsTest, MessageBoxOnAWorkerIsAnsweredWhileTheMainThreadWaitsOnAMutex) {
  HMTX mutex = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, FALSE), 0u);
  std::atomic<ULONG> result{0};
  std::atomic<bool> holding{false};
  // The host keeps a record of closed boxes as well, so the new one is recognised by the count
  // going up by one.
  size_t before = host::testing::MessageBoxes().size();
  std::thread worker([&] {
    HAB whab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(whab, 0);
    // Taken before the box opens and released only after it is answered, so the main thread stays
    // blocked for as long as the box is up.
    DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT);
    holding = true;
    result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                           "Error loading file:  <C:\\A VERY LONG DIRECTORY NAME\\WITH A LONG FILE NAME.BMP> "
                           "and more words so that the text has to wrap onto a second line",
                           "Vimora Displayer Error!", 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
    DosReleaseMutexSem(mutex);
    WinDestroyMsgQueue(hmq);
    WinTerminate(whab);
  });
  std::thread answerer([&] {
    host::testing::MessageBoxInfo box;
    ASSERT_TRUE(host::testing::WaitForMessageBox(before + 1, kTimeoutMs, &box));
    EXPECT_EQ(box.title, "Vimora Displayer Error!");
    EXPECT_EQ(box.style, ULONG(0x4020));
    EXPECT_TRUE(box.open);
    host::testing::PressMessageBoxButton(box.hwnd, MBID_OK);
  });
  // Waits without dispatching, which is the point here: the box has to live from the worker's own
  // queue. Without waiting for holding, this thread could take the mutex first.
  ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
  // The main thread blocks on the worker's mutex: the box must work without it.
  EXPECT_EQ(DosRequestMutexSem(mutex, kTimeoutMs), 0u);
  DosReleaseMutexSem(mutex);
  worker.join();
  answerer.join();
  EXPECT_EQ(result.load(), ULONG(MBID_OK));
  std::vector<host::testing::MessageBoxInfo> boxes = host::testing::MessageBoxes();
  ASSERT_EQ(boxes.size(), before + 1);
  // A closed box stays in the record with open cleared and its result filled in.
  EXPECT_FALSE(boxes.back().open);
  EXPECT_EQ(boxes.back().result, ULONG(MBID_OK));
  DosCloseMutexSem(mutex);
}

// The thread never creates a message queue, so the call has to return MBID_ERROR at once instead
// of waiting for an answer.
TEST_F(WindowsTest, MessageBoxWithoutAQueueReportsAnError) {
  ULONG result = 0;
  std::thread bare([&] { result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", "y", 0, MB_OK); });
  bare.join();
  EXPECT_EQ(result, ULONG(MBID_ERROR));
}

// Ok is the only button, so Esc gives MBID_OK just like Enter.
TEST_F(WindowsTest, MessageBoxEndsWithEnterAndEscape) {
  for (USHORT vk : {USHORT(VK_ENTER), USHORT(VK_ESC)}) {
    size_t before = host::testing::MessageBoxes().size();
    std::thread presser([&] {
      host::testing::MessageBoxInfo box;
      ASSERT_TRUE(host::testing::WaitForMessageBox(before + 1, kTimeoutMs, &box));
      ASSERT_TRUE(WaitFor([&] { return WinIsWindowVisible(box.hwnd); }));
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      PostKey(focus && host::TopLevelOf(focus) == box.hwnd ? focus : box.hwnd, KC_VIRTUALKEY, 0, vk);
    });
    ULONG result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Message", "Title", 0, MB_OK);
    presser.join();
    EXPECT_EQ(result, ULONG(MBID_OK)) << vk;
  }
}

TEST_F(WindowsTest, TraceRecordsMenuChangesAndMessageBoxes) {
  // The trace file grows through the whole run, so only the lines added after these counts belong
  // to this test.
  size_t menuBefore = TraceLines("menuattr").size(), boxesBefore = TraceLines("msgbox").size();
  WinSendMsg(menu_, MM_SETITEMATTR, MPFROM2SHORT(TID_SCALED, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
  size_t before = host::testing::MessageBoxes().size();
  std::thread presser([&] {
    host::testing::MessageBoxInfo box;
    ASSERT_TRUE(host::testing::WaitForMessageBox(before + 1, kTimeoutMs, &box));
    host::testing::PressMessageBoxButton(box.hwnd, MBID_OK);
  });
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Error opening file!", "Vimora Displayer Error!", 0, MB_OK);
  presser.join();
  std::vector<std::string> menu = TraceLines("menuattr"), boxes = TraceLines("msgbox");
  ASSERT_EQ(menu.size(), menuBefore + 1);
  // The mask is MIA_CHECKED and the new value 0, both written as four hex digits.
  EXPECT_EQ(menu.back(), "menuattr id=" + std::to_string(TID_SCALED) + " mask=0x2000 attr=0x0000");
  ASSERT_EQ(boxes.size(), boxesBefore + 1);
  EXPECT_EQ(boxes.back(), "msgbox Vimora Displayer Error!: Error opening file!");
}

// ---- The file dialog ----

class FileDialogTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    char tmpl[] = "/tmp/vimora-filedlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char *name : {"a.BMP", "b.png", "c.txt", "README", "d.bmp"}) std::ofstream(root_ + "/" + name) << "x";
    ::mkdir((root_ + "/sub").c_str(), 0755);
    hostRoot_ = host::ToHostPath(root_);
  }
  void TearDown() override {
    for (const char *name : {"a.BMP", "b.png", "c.txt", "README", "d.bmp"}) std::remove((root_ + "/" + name).c_str());
    for (int i = 0; i < bulk_; ++i) std::remove((root_ + "/f" + std::to_string(i) + ".bmp").c_str());
    ::rmdir((root_ + "/sub").c_str());
    ::rmdir(root_.c_str());
    WindowsTest::TearDown();
  }
  std::string root_, hostRoot_;
  // Number of files a test adds as f0.bmp, f1.bmp and so on. It is set before the first is
  // written, so TearDown removes them even if the test stops early.
  int bulk_ = 0;
};

std::mutex filterMutex;
// Global because a window procedure cannot capture anything; a test that checks it has to clear it
// first.
std::map<std::string, int> filterAsked;

// FDM_FILTER brings a file name in mp1, and a nonzero answer keeps the file in the list. The
// length check keeps the pointer from going before the start of a short name. Other messages get
// the default handling of the file dialog.
MRESULT EXPENTRY BmpOnlyFilter(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == FDM_FILTER) {
    std::string name = static_cast<const char *>(PVOIDFROMMP(mp1));
    std::lock_guard<std::mutex> lock(filterMutex);
    ++filterAsked[name];
    return MRFROMLONG(name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bmp") == 0);
  }
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

// Runs the file dialog on this thread while `user` acts on it from another, once it exists.
HWND RunFileDialog(FILEDLG *fd, HWND owner, const std::function<void(HWND dlg)> &user) {
  std::thread other([&] {
    if (!WaitFor([] { return !host::testing::OpenFileDialogs().empty(); })) {
      ADD_FAILURE() << "no file dialog";
      return;
    }
    user(host::testing::OpenFileDialogs()[0]);
  });
  HWND result = WinFileDlg(HWND_DESKTOP, owner, fd);
  // Joined before returning, so what `user` wrote into the caller's variables is complete and can
  // be read without a lock.
  other.join();
  return result;
}

void InitRecord(FILEDLG *fd, const std::string &initial, PFNWP proc) {
  // Clearing the record first leaves each field that is not set below at zero.
  std::memset(fd, 0, sizeof *fd);
  // The host checks this size: 328 is accepted, while the 100 in RejectsARecordOfTheWrongSize is
  // refused.
  fd->cbSize = 328;
  fd->fl = FDS_CENTER | FDS_OPEN_DIALOG;
  fd->pszTitle = const_cast<PSZ>("Source Bitmap Selection");
  fd->pfnDlgProc = proc;
  std::snprintf(fd->szFullFile, sizeof fd->szFullFile, "%s", initial.c_str());
}

TEST_F(FileDialogTest, FilterIsAskedOncePerFileAndItsVerdictObeyed) {
  {
    std::lock_guard<std::mutex> lock(filterMutex);
    filterAsked.clear();
  }
  FILEDLG fd;
  InitRecord(&fd, hostRoot_ + "\\*", BmpOnlyFilter);
  host::testing::FileDialogInfo info;
  HWND result = RunFileDialog(&fd, client_, [&](HWND dlg) {
    // Queried before the name is submitted, because a chosen file ends the dialog and there is
    // nothing left to ask.
    ASSERT_TRUE(host::testing::QueryFileDialog(dlg, &info));
    host::testing::FileDialogSubmit(dlg, "a.bmp");
  });
  EXPECT_NE(result, NULLHANDLE);
  EXPECT_EQ(info.title, "Source Bitmap Selection");
  EXPECT_EQ(info.directory, hostRoot_);
  EXPECT_EQ(info.files, (std::vector<std::string>{"a.BMP", "d.bmp"}));
  EXPECT_EQ(info.directories, (std::vector<std::string>{"..", "sub"}));
  std::map<std::string, int> once{{"README", 1}, {"a.BMP", 1}, {"b.png", 1}, {"c.txt", 1}, {"d.bmp", 1}};
  EXPECT_EQ(filterAsked, once);
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\a.bmp") << "as typed; opening still finds a.BMP";
}

TEST_F(FileDialogTest, TypedRelativeNameComesBackFullyQualified) {
  ASSERT_EQ(host::SetCurrentDir(hostRoot_), 0u);
  FILEDLG fd;
  InitRecord(&fd, "*.SLD", nullptr);
  // "sub" moves into the directory and keeps the dialog open. "..\new.sld" is then resolved from
  // there and leads back to the starting directory.
  HWND result = RunFileDialog(&fd, client_, [&](HWND dlg) {
    host::testing::FileDialogSubmit(dlg, "sub");          // into the directory
    host::testing::FileDialogSubmit(dlg, "..\\new.sld");  // a name that does not exist yet
  });
  EXPECT_NE(result, NULLHANDLE);
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\new.sld");
}

TEST_F(FileDialogTest, CancelAndEscapeLeaveTheRecordsNameAlone) {
  for (bool escape : {false, true}) {
    FILEDLG fd;
    InitRecord(&fd, hostRoot_ + "\\*", nullptr);
    HWND result = RunFileDialog(&fd, client_, [&](HWND dlg) {
      if (!escape) {
        host::testing::FileDialogCancel(dlg);
        return;
      }
      HWND panel = WinWindowFromID(dlg, 1000);
      PostKey(panel, KC_VIRTUALKEY, 0, VK_ESC);
    });
    // The call returns a handle even after a cancel: the handle says that the dialog ran, lReturn
    // says how it ended.
    EXPECT_NE(result, NULLHANDLE);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\*");
  }
}

// The filter leaves a.BMP and d.bmp. Tab selects a.BMP, Down moves to d.bmp and Enter takes it.
TEST_F(FileDialogTest, KeyboardChoosesAFileFromTheList) {
  FILEDLG fd;
  InitRecord(&fd, hostRoot_ + "\\*", BmpOnlyFilter);
  RunFileDialog(&fd, client_, [&](HWND dlg) {
    HWND panel = WinWindowFromID(dlg, 1000);
    PostKey(panel, KC_VIRTUALKEY, 0, VK_TAB);   // to the file list: first file selected
    PostKey(panel, KC_VIRTUALKEY, 0, VK_DOWN);  // the second
    PostKey(panel, KC_VIRTUALKEY, 0, VK_ENTER);
  });
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\d.bmp");
}

// The initial "*" is selected: a typed name replaces it instead of making "*copy.png", which
// the dialog would take as a pattern. Ctrl+A and the clipboard work in the field.
TEST_F(FileDialogTest, TypedNameReplacesTheSelectedInitialText) {
  FILEDLG fd;
  InitRecord(&fd, hostRoot_ + "\\*", nullptr);
  host::testing::FileDialogInfo opened, copied;
  RunFileDialog(&fd, client_, [&](HWND dlg) {
    host::testing::QueryFileDialog(dlg, &opened);
    HWND panel = WinWindowFromID(dlg, 1000);
    for (char c : std::string("old.png")) PostChar(panel, c);
    PostKey(panel, KC_CHAR | KC_CTRL, 'a', 0);
    PostKey(panel, KC_CHAR | KC_CTRL, 'c', 0);
    // Ctrl+A has selected the whole field, so these letters replace "old.png". After the paste it
    // reads "copyold.png"; Home and four times Shift+Right select "copy", and Delete leaves
    // "old.png".
    for (char c : std::string("copy")) PostChar(panel, c);
    PostKey(panel, KC_CHAR | KC_CTRL, 'v', 0);  // copy + old.png
    PostVirtualKey(panel, VK_HOME);
    for (int i = 0; i < 4; ++i) PostVirtualKey(panel, VK_RIGHT, KC_SHIFT);
    PostVirtualKey(panel, VK_DELETE);
    // Waits until the edits show, so that copied holds the finished text before Enter ends the
    // dialog.
    WaitFor([&] {
      return host::testing::QueryFileDialog(dlg, &copied) && copied.fileName == "old.png";
    });
    PostVirtualKey(panel, VK_NEWLINE);
  });
  EXPECT_EQ(opened.fileName, "*");
  EXPECT_EQ(opened.selected, "*");
  EXPECT_EQ(copied.fileName, "old.png");
  EXPECT_EQ(fd.lReturn, DID_OK);
  EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\old.png");
}

TEST_F(FileDialogTest, RejectsARecordOfTheWrongSize) {
  FILEDLG fd;
  InitRecord(&fd, "*", nullptr);
  fd.cbSize = 100;
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, client_, &fd), NULLHANDLE);
  EXPECT_EQ(fd.lSRC, FDS_ERR_INVALID_VERSION);
  EXPECT_EQ(WinFileDlg(HWND_DESKTOP, client_, nullptr), NULLHANDLE);
}

TEST_F(FileDialogTest, ThousandsOfFilesAreListed) {
  bulk_ = 5000;
  for (int i = 0; i < bulk_; ++i) std::ofstream(root_ + "/f" + std::to_string(i) + ".bmp") << "";
  FILEDLG fd;
  InitRecord(&fd, hostRoot_ + "\\*", BmpOnlyFilter);
  size_t listed = 0;
  RunFileDialog(&fd, client_, [&](HWND dlg) {
    host::testing::FileDialogInfo info;
    host::testing::QueryFileDialog(dlg, &info);
    listed = info.files.size();
    HWND panel = WinWindowFromID(dlg, 1000);
    PostKey(panel, KC_VIRTUALKEY, 0, VK_TAB);
    PostKey(panel, KC_VIRTUALKEY, 0, VK_END);
    PostKey(panel, KC_VIRTUALKEY, 0, VK_ENTER);
  });
  // The bulk files plus a.BMP and d.bmp, which also pass the filter: 5002 names.
  EXPECT_EQ(listed, size_t(bulk_ + 2));
  EXPECT_EQ(fd.lReturn, DID_OK);
  // Names are compared as bytes, not as numbers: "f999" comes after "f4999" because 9 is greater
  // than 4, and after "f99.bmp" because a 9 is greater than a dot.
  EXPECT_EQ(std::string(fd.szFullFile), hostRoot_ + "\\f999.bmp") << "the last name in byte order";
}

}  // namespace

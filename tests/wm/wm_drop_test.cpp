// Files dropped on a frame: the client gets WM_DROPFILE with the name in host form, which
// it owns; the default procedure frees a drop nobody handles; a disabled frame takes none.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/wm.h"
#include "wm_fixture.h"

using namespace wmtest;
namespace t = host::testing;

namespace {

Log gDrops;
// Atomic because the test thread sets it while DropProc reads it on the UI thread.
std::atomic<bool> gHandleDrops{true};

MRESULT EXPENTRY DropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DROPFILE) {
    // The log copies the name, which must happen before either path below frees it.
    gDrops.Add(static_cast<const char *>(mp1));
    // Passed on, the default procedure frees it (the leak check of the sanitizer build sees).
    if (!gHandleDrops) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Handling the drop makes this procedure the owner of the name, so it frees it and must not
    // pass the message on.
    std::free(mp1);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and the flag are globals that outlive each test, so both are reset before any window
    // exists.
    gDrops.Clear();
    gHandleDrops = true;
    // The UiThread constructor returns only after this setup has run, so the handles are set when
    // the tests use them.
    ui = std::make_unique<UiThread>([this](HAB hab) {
      WinRegisterClass(hab, "wmtest.drop", DropProc, CS_SIZEREDRAW, 0);
      ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
      frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "wmtest.drop", "Drop", 0, 0, 1, &client);
      WinSetWindowPos(frame, NULLHANDLE, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
      flags = FCF_TITLEBAR | FCF_SYSMENU;
      bare = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "No client", 0, 0, 2, nullptr);
      WinSetWindowPos(bare, NULLHANDLE, 500, 100, 200, 100, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    });
    ASSERT_TRUE(t::WaitIdle());
  }
  void TearDown() override {
    // The windows are destroyed on the thread that created them, while its message loop still
    // runs; the reset then ends that loop and joins the thread.
    ui->Run([this] {
      WinDestroyWindow(frame);
      WinDestroyWindow(bare);
    });
    ui.reset();
  }
  // Waits for the drops to be handled before reading the log, so an empty result means none
  // arrived.
  std::vector<std::string> Settled() {
    EXPECT_TRUE(t::WaitIdle());
    return gDrops.Get();
  }
  std::unique_ptr<UiThread> ui;
  HWND frame = 0, client = 0, bare = 0;
};

TEST_F(DropTest, ADropOnTheFrameOrItsClientReachesTheClientInHostForm) {
  t::DropFile(frame, "/tmp/pics/cat.png");
  t::DropFile(client, "/tmp/pics/two words.JPG");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"C:\\tmp\\pics\\cat.png", "C:\\tmp\\pics\\two words.JPG"}));
}

TEST_F(DropTest, ADropTheClientPassesOnIsFreedByTheDefaultProcedure) {
  gHandleDrops = false;
  t::DropFile(frame, "/tmp/dog.gif");
  EXPECT_EQ(Settled(), std::vector<std::string>{"C:\\tmp\\dog.gif"});
}

TEST_F(DropTest, ADisabledFrameOrOneWithoutAClientTakesNoDrop) {
  host::BeginModal(frame);
  t::DropFile(frame, "/tmp/while-modal.png");
  t::DropFile(bare, "/tmp/no-client.png");
  EXPECT_TRUE(Settled().empty());
  // The log is not cleared here: finding only after.png below shows that the drop made while modal
  // was discarded, not held back until the frame was enabled.
  host::EndModal(frame);
  t::DropFile(frame, "/tmp/after.png");
  EXPECT_EQ(Settled(), std::vector<std::string>{"C:\\tmp\\after.png"});
}

}  // namespace

// The test access of testing_ctl.h that does not live with its window class.
#include "testing_ctl.h"

#include <chrono>
#include <thread>

#include "dialogs/menus.h"
#include "internal/wm.h"

namespace host {
namespace testing {

// count is a position among all boxes recorded so far, closed ones included, so box 2 is the
// second ever shown. A count of 0 waits out the timeout and fails.
bool WaitForMessageBox(size_t count, int timeoutMs, MessageBoxInfo *box) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<MessageBoxInfo> boxes = MessageBoxes();
    if (boxes.size() >= count && count > 0) {
      if (box) *box = boxes[count - 1];
      return true;
    }
    // Checked after the list, so even a timeout of 0 looks once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling observable state
  }
}

// Posts what a real button click sends, so MessageBoxProc accepts the id as given. It returns
// without waiting for the box to close.
bool PressMessageBoxButton(HWND box, ULONG mbid) {
  for (const MessageBoxInfo &b : MessageBoxes())
    if (b.hwnd == box && b.open)
      return WinPostMsg(box, WM_COMMAND, MPFROMSHORT(mbid), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  return false;
}

bool QueryMenuItem(HWND menu, USHORT id, USHORT *attributes, std::string *text) {
  std::shared_ptr<MenuModel> model = MenuModelOf(menu);
  if (!model) return false;
  USHORT attr = 0;
  // An id the model does not find fails here, before either output is written.
  if (!model->QueryAttr(id, true, 0xFFFF, &attr)) return false;
  if (attributes) *attributes = attr;
  if (text) model->QueryText(id, text);
  return true;
}

}  // namespace testing
}  // namespace host

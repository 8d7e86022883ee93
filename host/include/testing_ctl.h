// Test access to menus, dialogs, message boxes and the file dialog (part of the host's test
// API; see testing.h). Callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace host {
namespace testing {

// ---- Message boxes ----
struct MessageBoxInfo {
  HWND hwnd = NULLHANDLE;
  std::string title;
  std::string text;
  ULONG style = 0;
  bool open = false;
  ULONG result = 0;  // the button that ended it, once closed
};
// Every box shown since the start, in order.
std::vector<MessageBoxInfo> MessageBoxes();
// Waits until at least `count` boxes have been shown (up to timeoutMs); the count-th in *box.
bool WaitForMessageBox(size_t count, int timeoutMs, MessageBoxInfo *box = nullptr);
// Presses the box's button (MBID_*) as a click would.
bool PressMessageBoxButton(HWND box, ULONG mbid);

// ---- Menus ----
// The frame's menu bar, also while the frame's controls are detached.
HWND FrameMenu(HWND frame);
// The attributes and text of an item of a menu window (submenus searched).
bool QueryMenuItem(HWND menu, USHORT id, USHORT *attributes, std::string *text = nullptr);
// Pull-downs and pop-up menus open now.
std::vector<HWND> OpenMenus();

// ---- Dialogs ----
// Dialogs (WinDlgBox, WinLoadDlg, message boxes, file dialogs) that exist now.
std::vector<HWND> OpenDialogs();

// ---- The file dialog ----
struct FileDialogInfo {
  std::string title;
  std::string directory;  // "C:\home\ann"
  std::string pattern;
  std::string fileName;   // the file-name field
  std::string selected;   // the part of it selected
  std::vector<std::string> drives;  // "C:"
  std::vector<std::string> directories;
  std::vector<std::string> files;
};
std::vector<HWND> OpenFileDialogs();
bool QueryFileDialog(HWND dialog, FileDialogInfo *info);
// As typing text into the file-name field and pressing Enter.
bool FileDialogSubmit(HWND dialog, const std::string &text);
bool FileDialogCancel(HWND dialog);

}  // namespace testing
}  // namespace host

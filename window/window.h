/* The main window: the client window procedure, split into painting, palette and commands. */
#ifndef VIMORA_WINDOW_H
#define VIMORA_WINDOW_H

#include <stdint.h>

#include <vector>

#include "host.h"

namespace vimora {

// ---- client.cpp --------------------------------------------------------------------------

// The procedure of the client window class "MyWindow".
MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The frame's menu bar, also while frameless mode has detached it.
HWND FrameMenuBar(HWND hwndFrame);

// Sets item's check mark on the menu bar, also while frameless mode has detached it.
VOID SetMenuCheck(USHORT item, BOOL checked);

// ---- paint.cpp ---------------------------------------------------------------------------

MRESULT PaintClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Asks a repaint of what the shown picture's pels [x0, x1) x [y0, y1) (bitmap coordinates,
// rows bottom-up) cover in the window as an animation's frame was last painted, with the pels
// the filter blends them into; of the whole client before any such paint.
VOID InvalidatePicturePart(LONG x0, LONG y0, LONG x1, LONG y1);

// The proportion rule: narrows the target (points 0 and 1 of aptl) to the image's shape,
// centred; unsigned 32-bit arithmetic, an odd margin total gives the odd pel to the image.
VOID KeepProportions(POINTL aptl[2], ULONG imageWidth, ULONG imageHeight);

// The two lines drawn into the window when a paint fails, and the notice of a rebuild.
extern const char kRescalingNotice[];
extern const char kPaintFailedNotice[];
extern const char kPaintFailedHint[];

// ---- palette.cpp -------------------------------------------------------------------------

VOID TogglePalette(VOID);
VOID RealizePendingPalette(VOID);
MRESULT RealizePaletteMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID BroadcastPaletteChange(VOID);
VOID ReleaseImagePalette(VOID);
VOID RestoreDefaultPalette(VOID);

// ---- commands.cpp ------------------------------------------------------------------------

MRESULT ClientCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ClientMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID ShowInfoDialog(ULONG id);
MRESULT CloseClient(HWND hwnd);

// ---- browse.cpp --------------------------------------------------------------------------

// The steps through the browse list.
enum { BROWSE_NEXT = 1, BROWSE_PREVIOUS, BROWSE_FIRST, BROWSE_LAST };

// Posted to the client by a step's worker: mp1 the place in browseNames of the picture it
// showed, or -1 when none of those it tried could be read.
#define WM_BROWSESHOWN (WM_USER + 70)
// Posted to the client by the load worker after it showed a picture from the Load dialog or a drop.
#define WM_PICTURELOADED (WM_USER + 71)

// Order of names as a file manager shows them: case ignored, digit runs by their value
// (img2 before img10). Negative, 0 or positive, as strcmp.
int NaturalCompare(PCSZ a, PCSZ b);
// The places in a list of n pictures to read ahead beside the one at current: the next in the
// direction of travel (+1 or -1), then the one behind, but that only while three pictures of
// bitmapBytes (the shown one's) stay within kBothNeighboursBytes. Three large photos and the
// program would hold more than three of their bitmaps; a step back to one reads it then.
const uint64_t kBothNeighboursBytes = (uint64_t)64 << 20;
std::vector<LONG> ReadAheadPlaces(LONG current, LONG n, LONG direction, uint64_t bitmapBytes);

// Before the command line is parsed: keeps its file names, in their order and spelling, made
// fully qualified, as the browse list. A lone folder becomes its pictures, and *startFile (when
// it names that folder) the first of them.
VOID CollectBrowseNames(int argc, char **argv);
VOID OpenStartFolder(PSZ *startFile);

// A picture is shown (start-up, Load, a drop): it takes its place in the list, which becomes
// its folder's pictures when it is not on the list; the title gets the place.
VOID BrowsePictureShown(VOID);
// The start-up picture (the list's current one) is shown: the title gets its place.
VOID BrowseStartShown(VOID);

// Steps through the list (BROWSE_*): a picture that cannot be read is reported and passed in
// the direction of travel. Nothing during a slide show.
VOID BrowseStep(LONG how);
VOID BrowseStepDone(LONG index);

// The frame's title for the shown picture, with its place when the list has more than one and
// the user has stepped through it (until then the title is the load's own).
VOID SetBrowseTitle(VOID);

// ---- zoom.cpp ----------------------------------------------------------------------------

enum { VIEW_FIT = 0, VIEW_ZOOM = 1 };
// Zoom steps: the scale is 2^(step / 2), from 1/32 to 32.
enum { ZOOM_STEP_MIN = -10, ZOOM_STEP_MAX = 10 };
double ZoomScale(LONG step);

// The paint's copy points for the view beside the fit (zoomed, actual size, or a small picture
// under Shrink only): the source pels that reach the client and their target, which may reach
// beyond it. FALSE for the fit view, whose points the paint makes itself. *sharp: the pels are
// enlarged and drawn as squares; *board: transparent pels show the checkerboard (zoomed and
// actual size, not a fit under Shrink only). Called by the paint, with hmtxImage held.
BOOL ViewCopyPoints(const RECTL &client, LONG imageCx, LONG imageCy, POINTL aptl[4], BOOL *sharp,
                    BOOL *board);

// Posted by the paint when a new picture put the view back to the fit: the View menu's marks.
#define WM_VIEWMARKS (WM_USER + 72)
VOID SetViewMarks(VOID);

// The View menu's commands IDM_FIT, IDM_ACTUALSIZE, IDM_ZOOMIN, IDM_ZOOMOUT, IDM_SHRINKONLY.
VOID ViewCommand(USHORT id);
// Ctrl+wheel: a step in (+1) or out (-1) keeping the image point under (x, y) in place.
VOID ZoomAtPointer(LONG direction, LONG x, LONG y);
// Whether the zoomed picture is larger than the window, so that the arrows and drags pan it.
BOOL ViewPannable(VOID);
// Pans by an eighth of the window per step along each axis (-1, 0, +1).
VOID PanStep(LONG dirX, LONG dirY);
// Button 1 over the client: a drag beyond a few pels pans; a press and release is a click.
VOID DragButtonDown(LONG x, LONG y);
BOOL DragMouseMove(LONG x, LONG y);
VOID DragButtonUp(VOID);

// ---- checker.cpp -------------------------------------------------------------------------

// The source of a zoomed paint: the picture over a mid-grey checkerboard where it has
// transparent pels (made at the first such paint of each picture), else the image itself.
// Called by the paint, with hmtxImage held.
HPS ZoomedSource(VOID);
// Lets the board's copy go (a new picture is shown).
VOID ReleaseZoomedSource(VOID);
// A 24-bit bitmap's description, and the bitmap itself selected in a memory presentation space
// (bits: its rows, or null for none yet); FALSE, with nothing left made, when any part fails.
VOID TrueColorHeader(BITMAPINFOHEADER2 *header, LONG w, LONG h);
BOOL CreateTrueColorBitmap(LONG w, LONG h, PBYTE bits, HDC *phdc, HPS *phps, HBITMAP *phbm);

// ---- animation.cpp -----------------------------------------------------------------------

// Posted by the paint when a new picture is shown: an animated one starts playing.
#define WM_ANIMATIONSTART (WM_USER + 73)
VOID StartAnimation(VOID);
// The client's animation timer: the next frame, after the frame's delay.
VOID AnimationTimer(VOID);
// The View menu's Animate (a): pauses and resumes.
VOID ToggleAnimate(VOID);
// The bitmap the paint shows the picture from: the playing frame, or the image itself. With
// hmtxImage held.
HPS ShownImageSource(VOID);
BOOL Animating(VOID);

// ---- keys.cpp ----------------------------------------------------------------------------

// Keys the accelerator table leaves to the client: browsing, the view and full screen.
MRESULT ClientChar(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The wheel: a step through the list, or with Ctrl a zoom step about the pointer.
MRESULT ClientWheel(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- full_screen.cpp ---------------------------------------------------------------------

// Full screen on or off: the frame covers the screen without its controls, and comes back
// to its rectangle, its frame controls and its maximized state exactly.
VOID ToggleFullScreen(VOID);
BOOL InFullScreen(VOID);

}  // namespace vimora

#endif

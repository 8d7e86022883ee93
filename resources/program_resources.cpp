// The program's resources: menu bar, accelerator table, About and Help dialogs, the message
// table and the icon, found by the host through ProgramResources.
#include "host.h"
#include "resources/resources.h"

namespace vimora {

// Declared outside the unnamed namespace below because the icon's data is defined elsewhere;
// inside it, the name would mean a separate object private to this file. ICONRESOURCE must be a
// complete type here, as the resource table takes sizeof programIcon.
extern const ICONRESOURCE programIcon;

namespace {

// Keep scaled and the slide items carry their initial attribute in the style word too.
#define MIS_CHECKEDSTYLE 0x2000
// The five slide items set this bit in the style field and MIA_DISABLED in the attribute field, so
// a change to their initial state has to touch both.
#define MIS_DISABLEDSTYLE 0x4000

// A flat list in display order: the first field is the depth, and a row of depth 1 belongs to the
// nearest row of depth 0 above it, so moving a row can move it to another submenu. Text after \t
// is only shown beside the item and binds no key. The Alt keys, for example, work through
// mainAccelerators, while the View items' keys have no entry there, so a changed key must be
// changed in both places.
const MENUTEMPLATEITEM mainMenu[] = {
    {0, MIS_TEXT | MIS_SUBMENU, 0, IDM_FILE, "~File"},
    {1, MIS_TEXT, 0, IDM_LOAD, "~Load a bitmap...\tAlt+l"},
    {1, MIS_TEXT, 0, IDM_SAVE, "~Save a bitmap...\tAlt+s"},
    {1, MIS_TEXT, 0, IDM_SAVERLE, "Save a RLE bitmap..."},
    {1, MIS_TEXT, 0, IDM_LOADSLIDES, "~Load a .SLD file for a slide show...\tAlt+a"},
    {1, MIS_SEPARATOR, MIA_DISABLED, 65535, NULL},
    {1, MIS_TEXT, 0, IDM_ABOUT, "~About Vimora..."},
    {0, MIS_TEXT | MIS_SUBMENU, 0, IDM_DRAWING, "~Drawing"},
    {1, MIS_CHECKEDSTYLE, MIA_CHECKED, IDM_KEEPSCALED, "~Keep scaled bitmap in memory\tAlt+k"},
    {1, MIS_TEXT, 0, IDM_CLEAR, "~Clear bitmap\tAlt+c"},
    {1, MIS_TEXT, 0, IDM_PALETTE, "Use palette ~management\tAlt+m"},
    {1, MIS_TEXT, 0, IDM_PROPORTIONS, "Maintain bitmap p~roportions\tAlt+b"},
    {1, MIS_TEXT, 0, IDM_NOFRAME, "No ~frame elements\tAlt+f"},
    {0, MIS_TEXT | MIS_SUBMENU, 0, IDM_SLIDE, "~Slide"},
    {1, MIS_DISABLEDSTYLE, MIA_DISABLED, IDM_RESTART, "~Restart slide show\tAlt+r"},
    {1, MIS_DISABLEDSTYLE, MIA_DISABLED, IDM_PAUSE, "~Pause slide show\tAlt+p"},
    {1, MIS_DISABLEDSTYLE, MIA_DISABLED, IDM_TERMINATE, "~Terminate slide show\tSpace bar"},
    {1, MIS_DISABLEDSTYLE, MIA_DISABLED, IDM_FORWARD, "Go ~forward\tRight arrow or button #2 dblclk"},
    {1, MIS_DISABLEDSTYLE, MIA_DISABLED, IDM_BACKWARD, "Go ~backward\tLeft arrow or button #1 dblclk"},
    {0, MIS_TEXT | MIS_SUBMENU, 0, IDM_VIEW, "~View"},
    {1, MIS_CHECKEDSTYLE, MIA_CHECKED, IDM_FIT, "~Fit to window\t0"},
    {1, MIS_TEXT, 0, IDM_ACTUALSIZE, "~Actual size\t1"},
    {1, MIS_TEXT, 0, IDM_ZOOMIN, "Zoom ~in\t+"},
    {1, MIS_TEXT, 0, IDM_ZOOMOUT, "Zoom ~out\t-"},
    {1, MIS_TEXT, 0, IDM_SHRINKONLY, "~Shrink only\ts"},
    {1, MIS_TEXT, 0, IDM_FULLSCREEN, "F~ull screen\tF11"},
    {1, MIS_CHECKEDSTYLE, MIA_CHECKED, IDM_ANIMATE, "A~nimate\ta"},
    {0, MIS_TEXT | MIS_SUBMENU, 0, IDM_EXITMENU, "E~xit"},
    {1, MIS_TEXT, 0, IDM_EXIT, "Exit Program\tF3"},
    {1, MIS_TEXT, 0, IDM_RESUME, "~Resume Program"},
    {0, MIS_HELP | MIS_BUTTONSEPARATOR, 0, IDM_HELP, "F1=Help"},
};

// Letters are matched as characters together with Alt; space, the arrows and F3 are matched as
// virtual keys without a modifier. Right and Left yield the same two commands whether or not a
// slide show runs, so telling a show from browsing or panning is left to whoever handles the keys
// or commands.
const ACCEL mainAccelerators[] = {
    {AF_CHAR | AF_ALT, 'a', IDM_LOADSLIDES}, {AF_CHAR | AF_ALT, 'b', IDM_PROPORTIONS},
    {AF_CHAR | AF_ALT, 'c', IDM_CLEAR},      {AF_CHAR | AF_ALT, 'f', IDM_NOFRAME},
    {AF_CHAR | AF_ALT, 'k', IDM_KEEPSCALED}, {AF_CHAR | AF_ALT, 'l', IDM_LOAD},
    {AF_CHAR | AF_ALT, 'm', IDM_PALETTE},    {AF_CHAR | AF_ALT, 'p', IDM_PAUSE},
    {AF_CHAR | AF_ALT, 'r', IDM_RESTART},    {AF_CHAR | AF_ALT, 's', IDM_SAVE},
    {AF_VIRTUALKEY, VK_SPACE, IDM_TERMINATE}, {AF_VIRTUALKEY, VK_RIGHT, IDM_FORWARD},
    {AF_VIRTUALKEY, VK_LEFT, IDM_BACKWARD},  {AF_VIRTUALKEY, VK_F3, IDM_EXIT},
};

// The alignment shares the style word with the window and static control bits. Without WS_TABSTOP
// a text line is no stop for the Tab key, which leaves the Ok button as the one stop in both
// dialogs.
#define LINE_STYLE(align) (WS_VISIBLE | SS_TEXT | (align) | DT_BOTTOM)
// Expands to one braced item, so both dialogs get the same button at the same place. BS_DEFAULT
// lets Enter press it.
#define OK_BUTTON {WC_BUTTON, "Ok", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, 6, 3, 32, 10, DID_OK}

// The numbers after the style are x, y, width, height and identifier. y counts upward from the
// bottom edge, so the line at 98 is the topmost. The static items share 0xFFFF and cannot be told
// apart by identifier. "#256" names the icon by number and has to follow ID_MAINWND if that
// changes.
const DLGITEMTEMPLATE aboutItems[] = {
    {WC_STATIC, "Written by the Vimora team", LINE_STYLE(DT_CENTER), 6, 98, 178, 8, 0xFFFF},
    {WC_STATIC, "Pictures read and written by the", LINE_STYLE(DT_CENTER), 6, 87, 178, 8, 0xFFFF},
    {WC_STATIC, "bundled image codec library", LINE_STYLE(DT_CENTER), 6, 76, 178, 8, 0xFFFF},
    {WC_STATIC, "Thanks to all who tried it out", LINE_STYLE(DT_CENTER), 6, 65, 178, 8, 0xFFFF},
    {WC_STATIC, "Vimora File Displayer", LINE_STYLE(DT_CENTER), 6, 47, 178, 8, 0xFFFF},
    {WC_STATIC, "Version 09/01/91", LINE_STYLE(DT_CENTER), 6, 33, 178, 8, 0xFFFF},
    {WC_STATIC, "Free for anyone to use, copy and share", LINE_STYLE(DT_CENTER), 6, 19, 178, 8, 0xFFFF},
    OK_BUTTON,
    {WC_STATIC, "#256", WS_VISIBLE | SS_ICON, 6, 59, 16, 26, 0xFFFF},
};

// The size must enclose the items: the top line ends at 98 + 8 = 106 of 115, and the text boxes
// end at 6 + 178 = 184 of 187. The item count is derived from the array, so added lines are
// counted by themselves.
const DLGTEMPLATE aboutDialog = {
    NULL, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS, FCF_BORDER, 22, 17, 187, 115, IDD_ABOUT,
    sizeof aboutItems / sizeof aboutItems[0], aboutItems};

// The box reaches x = 6 + 314 = 320, beyond the 296 where KEYS_LINE starts, so the text of a line
// with a key line beside it must end before that column.
#define HELP_LINE(y, text) {WC_STATIC, text, LINE_STYLE(DT_LEFT), 6, y, 314, 8, 0xFFFF}
// Ends at 296 + 190 = 486, just inside the help dialog's width of 490.
#define KEYS_LINE(y, text) {WC_STATIC, text, LINE_STYLE(DT_LEFT), 296, y, 190, 8, 0xFFFF}

// Lines are 8 high and placed by hand: a step of 8 in y sets them directly below each other, a
// step of 16 leaves a blank row. The lowest text, at 20, clears the button, which ends at 3 + 10 =
// 13. The option lines describe what ParseCommandLine accepts and must be kept in step with it;
// "/X:40" gives 40 there because the value starts at the fourth character.
const DLGITEMTEMPLATE helpItems[] = {
    OK_BUTTON,
    HELP_LINE(220, "The Vimora program can display either individual .BMP files"),
    HELP_LINE(212, "or give a slide show.  Use a .SLD format file for a slide show."),
    HELP_LINE(204, "An example slide file, DEMO.SLD, comes with the demo pictures."),
    HELP_LINE(196, "The Vimora program also accepts a number of startup parameters."),
    HELP_LINE(180, "usage is:      [path]VIMORA <filename> <option1> <option2> <optionN>"),
    HELP_LINE(164, "Options and filespec may be in any order."),
    HELP_LINE(156, "Characters may be in any case."),
    HELP_LINE(148, "All options must be proceeded by a slash ('/')."),
    HELP_LINE(140, "All options must be separated by a blank space."),
    HELP_LINE(124, "Valid options are:"),
    HELP_LINE(100, "/S=[\"filename\" refers to a slide show (.SLD) file]"),
    HELP_LINE(92, "/Z[oom window at startup]"),
    HELP_LINE(84, "/I[conize window at startup]"),
    HELP_LINE(76, "/X:nn [specify initial X coordinate]"),
    HELP_LINE(68, "/Y:nn [specify initial Y coordinate]"),
    HELP_LINE(60, "/W:nn [specify initial window width]"),
    HELP_LINE(52, "/H:nn [specify initial window height]"),
    HELP_LINE(44, "    If only some coordinate values are supplied, shell postion values"),
    HELP_LINE(36, "    will be used for the remainder.  When /I or /Z is specified,"),
    HELP_LINE(28, "    /W and /H will be ignored, and /X and /Y will refer to the X and Y"),
    HELP_LINE(20, "    coordinates of the zoomed or iconized window."),
    // Beside the text above: the keys of browsing, the View menu and full screen.
    KEYS_LINE(220, "Keys for browsing and viewing:"),
    KEYS_LINE(204, "Right, Page Down, wheel down: next picture"),
    KEYS_LINE(196, "Left, Page Up, wheel up: previous picture"),
    KEYS_LINE(188, "Home, End: first and last picture"),
    KEYS_LINE(180, "    (the folder's pictures, or those named)"),
    KEYS_LINE(164, "0: fit to window    1: actual size"),
    KEYS_LINE(156, "+ or =: zoom in    -: zoom out"),
    KEYS_LINE(148, "Ctrl+wheel: zoom about the pointer"),
    KEYS_LINE(140, "s: shrink only (never enlarge)"),
    KEYS_LINE(132, "Arrows, drag with button 1: pan"),
    KEYS_LINE(124, "    (while zoomed beyond the window)"),
    KEYS_LINE(108, "F11 or f: full screen; Esc leaves it"),
    KEYS_LINE(100, "q: exit, as F3    a: animations play or pause"),
    KEYS_LINE(84, "In a slide show the arrows and double"),
    KEYS_LINE(76, "clicks steer the show."),
};

// Unlike the About dialog it has a title bar and system menu, hence the title text. The negative
// position puts its lower left corner left of and below the point it is placed from. The top line
// ends at 220 + 8 = 228 of the height of 236.
const DLGTEMPLATE helpDialog = {
    "Vimora Help Facility", WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, -50, -70, 490, 236, IDD_HELP,
    sizeof helpItems / sizeof helpItems[0], helpItems};

// Message bundles of 16; identifiers without a text are empty.
const PCSZ messages0to15[16] = {
    NULL,
    "Error opening file!",
    "File specified is not a valid bitmap file!",
    "Could not create bitmap resources!",
    "Could not allocate memory to load bitmap file!",
    "Unknown bitcount value specified in bitmap header!",
};

// A message's identifier is 16 plus its index, so the NULL entries hold places: the slide thread
// text at index 14 is message 30, and dropping one NULL would make it 29. The last element, left
// out, is null as well.
const PCSZ messages16to31[16] = {
    "Unknown bitmap format requested!",
    "Bitmap format not suuported for write!",
    "Error obtaining bitmap information!",
    "Requested format does not match bitmap format!",
    "Unable to obtain memory for bitmap bits!",
    "Unable to obtain bitmap color table!",
    "Error attempting to get bitmap bits!",
    "Error formatting bitmap for writing!",
    "Error opening file for bitmap write!",
    NULL, NULL, NULL, NULL, NULL,
    "Could not create thread for reading in slide file!",
};

// An entry is identified by type and identifier together, which is why icon, menu and accelerators
// can share ID_MAINWND. Message bundles are numbered identifier / 16 + 1, so message 30 is in
// bundle 2. The menu and accelerator arrays hold no count or end mark, so their byte size is what
// gives their length; a dialog's size covers just the template, which points to its items and
// counts them itself.
const RESOURCE resources[] = {
    {RT_POINTER, ID_MAINWND, &programIcon, sizeof programIcon},
    {RT_MENU, ID_MAINWND, mainMenu, sizeof mainMenu},
    {RT_ACCELTABLE, ID_MAINWND, mainAccelerators, sizeof mainAccelerators},
    {RT_DIALOG, IDD_ABOUT, &aboutDialog, sizeof aboutDialog},
    {RT_DIALOG, IDD_HELP, &helpDialog, sizeof helpDialog},
    {RT_MESSAGE, 1, messages0to15, sizeof messages0to15},
    {RT_MESSAGE, 2, messages16to31, sizeof messages16to31},
};

}  // namespace

}  // namespace vimora

// C linkage and a place outside the namespace give the table a plain symbol name to link against.
// It points to static arrays that last as long as the program, so nothing in it is to be freed.
extern "C" const RESOURCETABLE ProgramResources = {
    sizeof vimora::resources / sizeof vimora::resources[0], vimora::resources};

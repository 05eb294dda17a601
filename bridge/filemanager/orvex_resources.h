// Orvex's resources: command numbers, the string table, menus 128 and 129, tool bar 143, the
// accelerators, the status-bar indicators and the numbers of its pictures.
#pragma once

#include <span>

#include "formkit/mfc_resources.h"
#include "formkit/string_table.h"
#include "win32/types.h"

namespace orvex {

// Commands of Orvex.
constexpr UINT ID_CONNECT_LOCAL = 32771;
constexpr UINT ID_CONNECT_REMOTE = 32772;
constexpr UINT ID_OPTION_REFRESH = 32774;
constexpr UINT ID_WINDOW_CLOSE = 32775;
constexpr UINT ID_FILE_NEW_FOLDER = 32776;
constexpr UINT ID_EDIT_DELETE = 32777;
constexpr UINT ID_FILE_PRINT_FILE = 32784;
constexpr UINT ID_FILE_VIEW = 32785;
constexpr UINT ID_OPTION_SETTINGS = 32791;
constexpr UINT ID_FILE_MAKE_DISK = 32792;
// The tree's pop-up menu: they act on the item clicked.
constexpr UINT ID_POPUP_CUT = 32778;
constexpr UINT ID_POPUP_COPY = 32779;
constexpr UINT ID_POPUP_PASTE = 32780;
constexpr UINT ID_POPUP_DELETE = 32781;

// Commands of the frame library.
constexpr UINT ID_FILE_NEW = 57600;
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_FILE_SAVE = 57603;
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_CUT = 57635;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_EDIT_UNDO = 57643;
constexpr UINT ID_WINDOW_CASCADE = 57650;
constexpr UINT ID_WINDOW_TILE_HORZ = 57651;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_HELP_FINDER = 57667;
constexpr UINT ID_CONTEXT_HELP = 57669;
constexpr UINT ID_HELP = 57670;
constexpr UINT ID_DEFAULT_HELP = 57671;
constexpr UINT ID_NEXT_PANE = 57680;
constexpr UINT ID_PREV_PANE = 57681;
constexpr UINT ID_VIEW_TOOLBAR = 59392;

// Status-bar indicators: the cable and the peer.
constexpr UINT ID_INDICATOR_CABLE = 106;
constexpr UINT ID_INDICATOR_PEER = 107;
constexpr int kIndicatorWidth = 13;

// Menus, tool bar, accelerators, document template.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_ORVEXTYPE = 129;
constexpr UINT IDR_TOOLBAR = 143;
constexpr UINT IDR_TREE_POPUP = 140;

// Pictures: the About bitmap, the link lights, the two animations.
constexpr UINT IDB_LIST_SMALL_IMAGES = 130;
constexpr UINT IDB_LIST_IMAGES = 131;
constexpr UINT IDB_TREE_IMAGES = 132;
constexpr UINT IDB_ABOUT = 135;
constexpr UINT IDB_LINK_DOWN = 137;
constexpr UINT IDB_LINK_UP = 138;
constexpr UINT IDR_AVI_COPY = 146;
constexpr UINT IDR_AVI_SESSION = 147;

// Strings.
constexpr UINT IDS_LOCAL_MACHINE = 1;
constexpr UINT IDS_REMOTE_MACHINE = 2;
constexpr UINT IDS_SAME_FOLDER = 3;
constexpr UINT IDS_COPYING = 4;
constexpr UINT IDS_MOVING = 5;
constexpr UINT IDS_REMOVING = 6;
constexpr UINT IDS_PREPARING = 7;
constexpr UINT IDS_REMOTE_OPERATING = 12;
constexpr UINT IDS_NO_REMOTE_CONNECTION = 13;
constexpr UINT IDS_DELETE_FILES = 14;
constexpr UINT IDS_CANNOT_DELETE_DRIVES = 15;
constexpr UINT IDS_DELETE_FOLDER = 16;
constexpr UINT IDS_DELETE_READ_ONLY = 18;
constexpr UINT IDS_NEW_FOLDER = 19;
constexpr UINT IDS_BAD_NAME_CHARACTERS = 20;
constexpr UINT IDS_NAME_EXISTS = 21;
constexpr UINT IDS_DELETE_SYSTEM = 22;
constexpr UINT IDS_REPLACE_FILE = 23;
constexpr UINT IDS_CANNOT_PRINT = 24;
constexpr UINT IDS_CANNOT_VIEW = 25;
constexpr UINT IDS_VERSION = 26;
constexpr UINT IDS_MAKE_DISK_PROMPT = 30;
constexpr UINT IDS_MAKE_DISK_DONE = 31;
constexpr UINT IDS_MAKE_DISK_FAILED = 32;
constexpr UINT IDS_SYNCHRONIZING = 33;

// The document strings of the template.
constexpr const char* kDocumentStrings = "\nOrvex\nOrvex\n\n\nOrvex.Document\nOrvex Document";
// The title until the settings name another.
constexpr const char* kDefaultTitle = "Orvex";

const formkit::StringTable& Strings();
std::string LoadString(UINT id);

extern const formkit::MenuResource kMenuWithoutMachine;  // 128
extern const formkit::MenuResource kMenuWithMachine;     // 129
extern const formkit::ToolBarResource kToolBar;          // 143
extern const formkit::MenuResource kTreePopupMenu;       // 140
std::span<const formkit::AcceleratorEntry> Accelerators();
std::span<const UINT> Indicators();

}  // namespace orvex

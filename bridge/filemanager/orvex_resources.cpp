/*
 * Holds the program's menus, tool bar, shortcut keys, status-bar panes and texts as constant
 * tables. Command ids tie them together: a menu item, a tool-bar button, a key and a prompt string
 * that carry the same id belong to the same command. The item arrays are grouped into popups, the
 * popups into menu resources, and other code reaches the results through the constants and
 * accessor functions at the end. Nothing here changes at run time, so a new command is added by
 * entering its id in each table where it should appear.
 */
#include "orvex_resources.h"

namespace orvex {
namespace {

using formkit::MenuItemEntry;
using formkit::MenuPopupEntry;

// In menu texts "&" marks the mnemonic letter and the part after "\t" is the shortcut shown beside
// the item: "Cu&t\tCtrl+X" reads Cut with the t underlined and Ctrl+X at the right. An entry with
// id 0 and no text divides groups.
constexpr MenuItemEntry kFileShort[] = {{ID_FILE_MAKE_DISK, "Make Disk"}, {0, ""}, {ID_APP_EXIT, "E&xit"}};
// Make Disk stands only in the short File menu, while the commands that act on files and folders
// stand only in this one. Exit has the same id in both, so one handler serves either menu.
constexpr MenuItemEntry kFileFull[] = {{ID_FILE_NEW_FOLDER, "New Folder..."},
                                       {ID_FILE_VIEW, "View..."},
                                       {ID_FILE_PRINT_FILE, "Print"},
                                       {0, ""},
                                       {ID_APP_EXIT, "E&xit"}};
constexpr MenuItemEntry kEdit[] = {{ID_EDIT_CUT, "Cu&t\tCtrl+X"},
                                   {ID_EDIT_COPY, "&Copy\tCtrl+C"},
                                   {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
                                   {ID_EDIT_DELETE, "&Delete\tDel"}};
constexpr MenuItemEntry kConnect[] = {{ID_CONNECT_LOCAL, "&Local\tCtrl+L"}, {ID_CONNECT_REMOTE, "&Remote\tCtrl+R"}};
constexpr MenuItemEntry kWindow[] = {{ID_WINDOW_CASCADE, "&Cascade"},
                                     {ID_WINDOW_TILE_HORZ, "&Tile"},
                                     {ID_WINDOW_CLOSE, "Close"}};
constexpr MenuItemEntry kOption[] = {{ID_OPTION_REFRESH, "&Refresh"},
                                     {ID_VIEW_TOOLBAR, "&Tool Bar"},
                                     {0, ""},
                                     {ID_OPTION_SETTINGS, "Settings..."}};
constexpr MenuItemEntry kHelp[] = {{ID_HELP_FINDER, "&Help Topics"}, {0, ""}, {ID_APP_ABOUT, "&About..."}};

// The same four texts as the Edit menu but under their own ID_POPUP_* ids, so a handler for
// ID_EDIT_CUT is not reached from here by id.
constexpr MenuItemEntry kTreePopup[] = {
    {ID_POPUP_CUT, "Cu&t"}, {ID_POPUP_COPY, "&Copy"}, {ID_POPUP_PASTE, "&Paste"}, {ID_POPUP_DELETE, "&Delete"}};

// A menu resource is made of popups, so the context menu is wrapped as the single popup of its own
// resource.
constexpr MenuPopupEntry kTreePopups[] = {{"Tree", kTreePopup}};

// Leaves out Edit, Window and Option, whose commands work on an open machine window or its
// contents, apart from Settings and the tool bar switch.
constexpr MenuPopupEntry kPopupsWithoutMachine[] = {{"&File", kFileShort}, {"&Connect", kConnect}, {"&Help", kHelp}};
constexpr MenuPopupEntry kPopupsWithMachine[] = {{"&File", kFileFull},     {"&Edit", kEdit},     {"&Connect", kConnect},
                                                 {"&Window", kWindow},     {"&Option", kOption}, {"&Help", kHelp}};

// Nine buttons in groups of three, four and two, with 0 between the groups. Each button's id also
// has a prompt in Strings(), whose second line is its tool tip; a new button needs one too.
constexpr UINT kButtons[] = {ID_FILE_NEW_FOLDER, ID_FILE_VIEW,   ID_FILE_PRINT_FILE, 0,
                             ID_EDIT_CUT,        ID_EDIT_COPY,   ID_EDIT_PASTE,      ID_EDIT_DELETE, 0,
                             ID_APP_ABOUT,       ID_HELP_FINDER};

// Undo, Cut, Copy and Paste each have two keys, so 15 entries serve 11 commands. Several entries
// may name one id, but a key combination should stand here only once.
constexpr formkit::AcceleratorEntry kAccelerators[] = {
    {"Ctrl+N", ID_FILE_NEW},          {"Ctrl+O", ID_FILE_OPEN},       {"Ctrl+S", ID_FILE_SAVE},
    {"Ctrl+Z", ID_EDIT_UNDO},         {"Alt+Backspace", ID_EDIT_UNDO}, {"Ctrl+X", ID_EDIT_CUT},
    {"Shift+Del", ID_EDIT_CUT},       {"Ctrl+C", ID_EDIT_COPY},       {"Ctrl+Ins", ID_EDIT_COPY},
    {"Ctrl+V", ID_EDIT_PASTE},        {"Shift+Ins", ID_EDIT_PASTE},   {"F6", ID_NEXT_PANE},
    {"Shift+F6", ID_PREV_PANE},       {"Shift+F1", ID_CONTEXT_HELP},  {"F1", ID_HELP},
};

// 0 is the message pane.
constexpr UINT kIndicators[] = {0, ID_INDICATOR_CABLE, ID_INDICATOR_PEER};

}  // namespace

// Each resource joins an id to one of the tables above. Those arrays have static storage, so
// references to them hold for the whole run.
const formkit::MenuResource kMenuWithoutMachine{IDR_MAINFRAME, kPopupsWithoutMachine};
const formkit::MenuResource kMenuWithMachine{IDR_ORVEXTYPE, kPopupsWithMachine};
const formkit::ToolBarResource kToolBar{IDR_TOOLBAR, kButtons};
const formkit::MenuResource kTreePopupMenu{IDR_TREE_POPUP, kTreePopups};

// The span only views the static array and copies nothing, so callers may keep it.
std::span<const formkit::AcceleratorEntry> Accelerators() { return kAccelerators; }
std::span<const UINT> Indicators() { return kIndicators; }

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept. Being local to the function, it is also ready for a caller that runs during the
// start-up of other static objects.
const formkit::StringTable& Strings() {
  // Some texts are fragments that need a file name: IDS_DELETE_FOLDER and IDS_DELETE_READ_ONLY
  // stop right after the opening quote, IDS_DELETE_SYSTEM begins with the closing one, and
  // IDS_REPLACE_FILE takes it at its one "%s". Rewording them must keep those places. In the
  // message texts "\n" is a plain line break, while in the ID_* prompts it parts the two halves,
  // so a prompt must hold exactly one.
  static const formkit::StringTable table{
      {IDS_LOCAL_MACHINE, "Local Machine"},
      {IDS_REMOTE_MACHINE, "Remote Machine"},
      {IDS_SAME_FOLDER, "The destination folder and the source folder are the same."},
      {IDS_COPYING, "Copying"},
      {IDS_MOVING, "Moving"},
      {IDS_REMOVING, "Removing"},
      {IDS_PREPARING, "Preparing"},
      {IDS_REMOTE_OPERATING, "Remote host is operating right now."},
      {IDS_NO_REMOTE_CONNECTION, "The remote connection doesn't exist. Open the remote machine window anyway?"},
      {IDS_DELETE_FILES, "Are you sure that you want to delete these files?"},
      {IDS_CANNOT_DELETE_DRIVES, "Can't delete disk drives."},
      {IDS_DELETE_FOLDER, "Delete the folder \""},
      {IDS_NEW_FOLDER, "New Folder"},
      {IDS_DELETE_READ_ONLY, "Delete the read only file \""},
      {IDS_BAD_NAME_CHARACTERS, "A file name can not contain the following characters:"},
      {IDS_NAME_EXISTS, "The file name already exist. Please assign another file name."},
      {IDS_DELETE_SYSTEM,
       " \" is a system file. Delete it may cause the system fail to work. \nDelete it anyway?"},
      {IDS_REPLACE_FILE, "A file with the same file name \"%s\" already exist.\nReplace it?"},
      {IDS_CANNOT_PRINT, "Can't print this file automatically."},
      {IDS_CANNOT_VIEW, "Can't view this file."},
      {IDS_VERSION, "Version: "},
      {IDS_MAKE_DISK_PROMPT,
       "This will make an installation disk for you.\nPlease insert a formated floppy disk into drive A:\n"},
      {IDS_MAKE_DISK_DONE, "Make disk completed.\nNow you can use this disk as an installation disk."},
      {IDS_MAKE_DISK_FAILED,
       "Make disk failed.\nPlease make sure there is enough space on the floppy disk and it is not write protected."},
      {IDS_SYNCHRONIZING, "Synchronizing"},
      // Prompts: the status-bar text, then the tool tip.
      {ID_CONNECT_LOCAL, "Connect to the local machine\nLocal"},
      {ID_CONNECT_REMOTE, "Connect to the remote machine\nRemote"},
      {ID_OPTION_REFRESH, "Refresh the selected window\nRefresh"},
      {ID_WINDOW_CLOSE, "Close the current windows\nClose Window"},
      {ID_FILE_NEW_FOLDER, "Create a new folder in the current directory\nNew Folder"},
      {ID_EDIT_DELETE, "Delete the selection\nDelete"},
      {ID_FILE_PRINT_FILE, "Print the selected file with the associated application\nPrint"},
      {ID_FILE_VIEW, "View the selected file with the associated application\nView"},
      {ID_OPTION_SETTINGS, "Display settings dialog box\nSettings"},
      {ID_FILE_MAKE_DISK, "Make an installation disk\nMake Disk"},
      {ID_APP_EXIT, "Quit the application; disconnect the link\nExit"},
      {ID_EDIT_CUT, "Move the selection to the clipboard\nCut"},
      {ID_EDIT_COPY, "Copy the selection to the clipboard\nCopy"},
      {ID_EDIT_PASTE, "Copy or move the clipboard's items here\nPaste"},
      {ID_WINDOW_CASCADE, "Arrange the windows one over another\nCascade"},
      {ID_WINDOW_TILE_HORZ, "Arrange the windows one above another\nTile"},
      {ID_VIEW_TOOLBAR, "Show or hide the tool bar\nTool Bar"},
      {ID_APP_ABOUT, "Show the program's name and version\nAbout"},
      {ID_HELP_FINDER, "Show the help topics\nHelp Topics"},
  };
  return table;
}

std::string LoadString(UINT id) { return Strings().Load(id); }

}  // namespace orvex

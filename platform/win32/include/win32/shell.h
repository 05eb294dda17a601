// Opening and printing documents through the desktop's associated program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

extern "C" {
// Returns a value above 32 on success, as the shell does. "open" on a program of the machine's
// system folder (win32/system_programs.h) starts it: argv from the parameters, no wait, `directory`
// or else the caller's current folder as its working folder, the caller's machine settings. Any
// other file that could run as a program (IsRunnableFileType, or an execute bit on the host) is
// refused with 5, access denied, whatever the verb: nothing is started and nothing recorded.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int showCommand);
}

namespace win32 {

struct ShellCall {
  std::string machine;     // the name of the machine that made the call
  std::string operation;
  std::string file;        // the Windows path as given
  std::string parameters;
  std::string directory;
  int showCommand = 0;
};

// The extension (without the dot, any case) names a kind of file that the desktop would run as a
// program or script rather than open as a document. The one deny list of the layer.
bool IsRunnableFileType(std::string_view extension);

// Calls recorded on machines whose settings ask for recording (tests), oldest first.
std::vector<ShellCall> recordedShellCalls();
void clearRecordedShellCalls();

}  // namespace win32

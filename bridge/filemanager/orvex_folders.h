// The folders Orvex works with, the removal of last run's print copies, and the tests the file
// list asks before it opens or prints a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win32/types.h"

namespace orvex {

struct OperationContext;

// The running program's folder, without a trailing backslash, at full length.
std::string ProgramFolder();
// The Windows folder, without a trailing backslash.
std::string WindowsFolder();
// Where the file list keeps the local copies of remote files it views or prints.
std::string PrintCopyFolder();

// Deletes the print-copy folder and all below it, asking nothing and showing no progress; a
// symbolic link inside goes as a link, never what it points at.
void RemovePrintCopies(const OperationContext& context);

// The extension of a path: the text after the last "." of its last component; nothing when that
// component has no ".".
std::optional<std::string> ExtensionOf(std::string_view path);

// 1 when the file may be handed to its associated program: it has an extension, and that extension
// names neither a program file nor anything the desktop would run.
LONG IsOpenableExtension(std::string_view path);

// Makes (or renames) the one dummy file "~fake~.<extension>" in the Windows folder that stands for
// a file of the same extension, so the desktop can be asked about a type that exists only on the
// peer. 1 when it exists afterwards; `probe` is its path. An extension holding a path or wildcard
// character or a control byte gives 0 and touches nothing.
LONG MakeAssociationProbe(std::string_view path, std::string& probe);

}  // namespace orvex

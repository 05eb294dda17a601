// The installer's message boxes: literal texts; a box without a caption of its own shows the
// program's name, as the class library's message box does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/message_box.h"

class QWidget;

namespace audiometer_setup {

inline constexpr const char* kProgramName = "setup";

inline constexpr const char* kExitQuestion = "Are you sure yo want to exit?";
inline constexpr const char* kExitCaption = "Cilinical audiometer setup";
inline constexpr const char* kCanceled = "Setup is Canceled!";
inline constexpr const char* kCannotCopy = "can not copy the file";
inline constexpr const char* kComplete = "Installation Complete.";

// A box with the program's name as caption.
int SetupMessageBox(QWidget* parent, std::string_view text, unsigned flags = MB_OK);

// Tells why a typed name cannot be used ("The group name "a*b" cannot be used: ..."); true when
// there was a problem to tell.
bool TellUnusable(QWidget* parent, std::string_view what, const std::string& name,
                  const std::optional<std::string>& problem);
// Makes `folder` and every missing folder above it; tells and returns false when it cannot.
bool MakeFolderOrTell(QWidget* parent, std::string_view what, const std::string& folder);

}  // namespace audiometer_setup

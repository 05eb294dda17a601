// The program's message boxes: plain boxes where the system puts them, and typed boxes (error,
// confirmation, custom, ...) with their top-left corner at a given point. The texts are shown as
// they stand, never as markup.
#pragma once

#include <string>
#include <vector>

namespace norvalis {

// The application's title: the caption of plain boxes and of custom typed boxes.
inline constexpr char kApplicationTitle[] = "Host Bridge Norvalis";

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

// `buttons` are ID* values (ui::IDALL for "All"), in the order they appear; returns the one chosen.
int MessageDlgPos(const std::string& text, DialogType type, const std::vector<int>& buttons, int x, int y);

// A plain box with an OK button and the application's title.
void ShowMessage(const std::string& text);

}  // namespace norvalis

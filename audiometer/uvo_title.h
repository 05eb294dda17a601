// The program's name as the user sees it: the title of the application and of its message boxes.
#pragma once

#include <QString>

namespace uvo {

inline constexpr char kProgramTitle[] = "Uvo";

// The application title (what the desktop lists the program as); starts as "Uvo".
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace uvo

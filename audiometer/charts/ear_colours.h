// The ear colour of a page's result captions and edits: on the form it is their design-time text
// colour, which nothing changes later.
#pragma once

#include <QColor>
#include <initializer_list>
#include <string_view>

class TForm1;

namespace uvo {

// Writes the named captions and edits of `form` in `colour`.
void ColourEarTexts(TForm1& form, std::initializer_list<std::string_view> names, const QColor& colour);

}  // namespace uvo

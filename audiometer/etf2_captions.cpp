/*
 * Blanks each listed caption by setting its control's text to empty.
 */
#include "etf2_captions.h"

#include "formkit/control_access.h"

namespace uvo {

void ClearEtf2TagCaptions(QObject& form) {
  for (std::string_view name : kEtf2TagCaptions) formkit::SetControlText(form, name, QString());
}

}  // namespace uvo

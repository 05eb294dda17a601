/*
 * Turns four neighbouring integer cells into captions, taking the run mode first although its row
 * comes second.
 */
#include "charts/run_settings.h"

#include "Unit1.h"
#include "charts/record_cells.h"
#include "formkit/control_access.h"
#include "formkit/vcl_convert.h"

namespace uvo {

void ShowRunSettings(TForm1& form, const TF1Book& book, int column, int directionRow, const RunSettingCaptions& captions) {
  const int runModeRow = directionRow + 1, pumpSpeedRow = directionRow + 2, probeToneRow = directionRow + 3;
  // Any value but 0 counts as automatic, and likewise as "-" for the direction.
  formkit::SetControlText(form, captions.mode,
                          CellInt(book, runModeRow, column) != 0 ? QStringLiteral("Auto Tymp.") : QStringLiteral("Manual Tymp."));
  formkit::SetControlText(form, captions.direction,
                          CellInt(book, directionRow, column) != 0 ? QStringLiteral("-") : QStringLiteral("+"));
  // Both numbers pass through an integer, so text that is no integer raises instead of being
  // shown.
  formkit::SetControlText(form, captions.pumpSpeed, formkit::IntToStr(CellInt(book, pumpSpeedRow, column)));
  formkit::SetControlText(form, captions.probeTone, formkit::IntToStr(CellInt(book, probeToneRow, column)));
}

}  // namespace uvo

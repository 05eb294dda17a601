#include "charts/fill_chart.h"

#include <QProgressBar>

#include "Unit1.h"
#include "charts/chart_reset.h"
#include "charts/family_steps.h"
#include "charts/tympanogram_chart.h"
#include "formkit/control_access.h"

namespace uvo {
namespace {

void ShowNameAndNumber(TForm1& form) {
  formkit::SetControlText(form, "Edit2", form.F1Book1.GetCellText(1, 2));
  formkit::SetControlText(form, "Edit11", form.F1Book1.GetCellText(1, 11));
}

}  // namespace

void FillChart(TForm1& form, bool downloadRun) {
  bool nameShown = false;
  try {
    ResetChartImages(form);
    DrawTympanograms(form);
    DrawEtfCurves(form);
    DrawEtf2Curves(form);
    DrawReflexCells(form);
    DrawAudiogram(form);
    if (downloadRun) {
      ShowNameAndNumber(form);
      nameShown = true;
    }
    ShowTympanogramResults(form);
    ShowEtfResults(form);
    ShowEtf2Captions(form);
    ShowReflexTexts(form);
  } catch (...) {
    // The run stops at a bad cell, but a download's name and number still reach their boxes: the
    // next save copies the boxes over the record and would wipe what the device sent.
    if (downloadRun && !nameShown) ShowNameAndNumber(form);
    throw;
  }
  form.ProgressBar1->setValue(0);
  form.ProgressBar2->setValue(0);
  form.ProgressBar2->setVisible(false);
}

}  // namespace uvo

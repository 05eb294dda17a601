#include "charts/fill_chart.h"

#include <QProgressBar>

#include "Unit1.h"
#include "charts/chart_reset.h"
#include "charts/family_steps.h"
#include "charts/tympanogram_chart.h"
#include "formkit/control_access.h"

namespace uvo {

void FillChart(TForm1& form, bool downloadRun) {
  ResetChartImages(form);
  DrawTympanograms(form);
  DrawEtfCurves(form);
  DrawEtf2Curves(form);
  DrawReflexCells(form);
  DrawAudiogram(form);
  if (downloadRun) {
    formkit::SetControlText(form, "Edit2", form.F1Book1.GetCellText(1, 2));
    formkit::SetControlText(form, "Edit11", form.F1Book1.GetCellText(1, 11));
  }
  ShowTympanogramResults(form);
  ShowEtfResults(form);
  ShowEtf2Captions(form);
  ShowReflexTexts(form);
  form.ProgressBar1->setValue(0);
  form.ProgressBar2->setValue(0);
  form.ProgressBar2->setVisible(false);
}

}  // namespace uvo

// TForm1's chart entry ("Fill Chart") and the 12 chart check boxes.
#include <QPushButton>
#include <utility>

#include "Unit1.h"
#include "charts/etf_charts.h"
#include "charts/fill_chart.h"
#include "charts/reflex_cells.h"
#include "charts/tympanogram_chart.h"
#include "formkit/controls.h"

namespace {

using BoxHandler = void (TForm1::*)(QObject*);

// A box gets its click handler by standing in this table, so a new chart check box needs a row
// here as well as its own method.
constexpr std::pair<const char*, BoxHandler> kChartBoxes[] = {
    {"CheckBox11", &TForm1::CheckBox11Click}, {"CheckBox12", &TForm1::CheckBox12Click},
    {"CheckBox13", &TForm1::CheckBox13Click}, {"CheckBox14", &TForm1::CheckBox14Click},
    {"CheckBox15", &TForm1::CheckBox15Click}, {"CheckBox16", &TForm1::CheckBox16Click},
    {"CheckBox17", &TForm1::CheckBox17Click}, {"CheckBox18", &TForm1::CheckBox18Click},
    {"CheckBox19", &TForm1::CheckBox19Click}, {"CheckBox20", &TForm1::CheckBox20Click},
    {"CheckBox21", &TForm1::CheckBox21Click}, {"CheckBox22", &TForm1::CheckBox22Click},
};

}  // namespace

void TForm1::ConnectChartControls() {
  for (const auto& [name, handler] : kChartBoxes) {
    auto* box = findControl<formkit::CheckBox>(name);
    // The init capture copies the member pointer out of the structured binding, so the closure
    // stays valid after the loop. The box passes itself as the sender.
    box->setOnClick([this, box, handler = handler] { (this->*handler)(box); });
  }
  uvo::ColourTympanogramCaptions(*this);
  uvo::ColourEtfCaptions(*this);
  uvo::ColourReflexLevelEdits(*this);
}

// The sender counts only by its address: Button4 gives true, while a check box or the null sender
// of a file load gives false.
void TForm1::SpeedButton7Click(QObject* sender) { uvo::FillChart(*this, sender == Button4); }

void TForm1::ChartBoxClick(QObject* sender) {
  // The hold matters while a record is being restored: if that changes three boxes, each change
  // would otherwise draw the charts from a form that is only partly filled.
  if (chartBoxesHeld_ || F1Book1.GetCellText(3, 1).isEmpty()) return;
  // This bypasses RunFillChart, so a box click reports no "fill chart" step to StepObserver.
  SpeedButton7Click(sender);
}

void TForm1::CheckBox11Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox12Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox13Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox14Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox15Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox16Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox17Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox18Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox19Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox20Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox21Click(QObject* sender) { ChartBoxClick(sender); }
void TForm1::CheckBox22Click(QObject* sender) { ChartBoxClick(sender); }

// TForm1's device download: "Download Test Result" on the Case History page and the toolbar's
// "Download". The transfer runs synchronously on the user-interface thread: the bars repaint, no
// input is handled meanwhile, so no second download can start inside the first.
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "Unit1.h"
#include "device_download.h"
#include "formkit/error_boundary.h"
#include "ui/message_box.h"

void TForm1::ConnectDownloadControls() {
  SpeedButton10 = findControl<QToolButton>("SpeedButton10");
  formkit::Connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });
  formkit::Connect(SpeedButton10, &QToolButton::clicked, this, [this] { SpeedButton10Click(SpeedButton10); });
}

void TForm1::Button4Click(QObject* /*sender*/) {
  const QString port = ComboBox31->currentText();
  const DownloadResult result = DownloadTestResult(port, F1Book1, [this](int position) {
    // Both bars show the bytes already in; a bar repaints itself only when the change shows.
    ProgressBar2->setValue(position);
    ProgressBar1->setValue(position);
  });
  if (!result.ok()) {
    // Nothing was written; the bars stay where the transfer stopped.
    const DownloadMessage message = DownloadFailureMessage(result, port);
    ui::MessageBox(this, message.text, message.caption, message.flags);
    return;
  }
  // Fill Chart's download run, whichever control started it: it shows the record's name and number.
  RunFillChart(Button4);
}

void TForm1::SpeedButton10Click(QObject* sender) {
  ProgressBar2->setVisible(true);
  Button4Click(sender);
}

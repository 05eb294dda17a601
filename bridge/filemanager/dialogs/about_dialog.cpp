/*
 * Lays out a fixed-size box of numbered controls, then fills in the title and version it was given
 * and decides whether the picture shows. The controls are created first because the texts are set
 * by looking the labels up by number.
 */
#include "dialogs/about_dialog.h"

#include <QPushButton>
#include <cctype>

#include "dialogs/dialog_controls.h"
#include "formkit/controls.h"
#include "orvex_pictures.h"
#include "orvex_resources.h"

namespace orvex {
namespace {

constexpr const char* kNotice =
    "This program is provided as it is, without warranty of any kind. Copy files between two "
    "computers only where you may.";

}  // namespace

bool AboutDialog::ShowsPicture(const std::string& title) {
  std::string upper = title;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // char above 127 can be where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The whole title must match: "Tandrel" shows the picture, "Tandrel 2" does not.
  return upper == "TANDREL";
}

AboutDialog::AboutDialog(const std::string& title, const std::string& version, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setWindowTitle("About the Application");
  setFixedSize(400, 180);

  auto* picture = MakeNumbered<formkit::Label>(this, IDC_PICTURE, QRect(12, 12, 64, 48));
  picture->setPixmap(Bitmap(IDB_ABOUT));
  MakeNumbered<formkit::Label>(this, IDC_TITLE, QRect(88, 12, 300, 20));
  MakeNumbered<formkit::Label>(this, IDC_VERSION, QRect(88, 36, 300, 20));
  auto* notice = MakeNumbered<formkit::Label>(this, IDC_NOTICE, QRect(12, 72, 376, 54),
                                              QString::fromUtf8(kNotice));
  notice->setWordWrap(true);
  auto* ok = MakeNumbered<QPushButton>(this, IDC_OK, QRect(160, 140, 80, 26), QString("OK"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });

  // What the settings say is shown as it stands.
  setWindowTitle(QString::fromStdString(title));
  Numbered<formkit::Label>(*this, IDC_TITLE)->setText(QString::fromStdString(title));
  Numbered<formkit::Label>(*this, IDC_VERSION)->setText(QString::fromStdString(LoadString(IDS_VERSION) + version));
  // Hiding the picture moves nothing, since each control has its own fixed rectangle.
  picture->setVisible(ShowsPicture(title));
}

}  // namespace orvex

/*
 * Checks how bar-separated filter strings become Qt name filters, and which entries a file dialog
 * offers from a folder that holds hidden ones. The fixture creates real entries on the test
 * machine's drive C and marks some hidden, then reads a configured QFileDialog through its proxy
 * model. Directories load asynchronously, so the listing is polled until the expected rows arrive.
 */
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <fstream>

#include "file_dialog_setup.h"
#include "testing/ui_test.h"
#include "win32/host_paths.h"

namespace {

TEST(FileDialogFilterTest, BarFiltersBecomeQtNameFilters) {
  struct Case {
    const char* filter;
    const char* expected;
  };
  // Semicolons between patterns become spaces and closing bars add no entry; a description without
  // a pattern yields nothing.
  const Case cases[] = {
      {"Uvo File|*.uvo|All Files|*.*", "Uvo File (*.uvo);;All Files (*.*)"},
      {"Pictures|*.bmp;*.jpg||", "Pictures (*.bmp *.jpg)"},
      {"Text (*.txt)|*.txt", "Text (*.txt) (*.txt)"},
      {"", ""},
      {"Dangling description", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::QtNameFilters(c.filter), c.expected) << c.filter;
}

}  // namespace

// The dialog as a session shows it, looked at without showing it.
namespace {

namespace fs = std::filesystem;

class FileDialogListingTest : public suite::UiTest {
 protected:
  FileDialogListingTest() {
    fs::create_directories(folder / "old");
    fs::create_directories(folder / "secret");
    for (const char* name : {"anna.uvo", "NORM.UVO"}) std::ofstream(folder / name) << "x";
    for (const char* name : {"NORM.UVO", "secret"}) {
      EXPECT_TRUE(win32::HostSetFileAttributes(folder / name, FILE_ATTRIBUTE_HIDDEN)) << name;
    }
  }

  // The names the dialog lists in `folder` once it has read it, in order.
  std::string Listed(ui::DialogKind kind, const ui::FileDialogOptions& options) {
    QFileDialog dialog;
    ui::detail::SetUpFileDialog(dialog, kind, options);
    // Setup has to come first: a plain QFileDialog has no proxy model, and this line dereferences
    // it.
    auto* files = qobject_cast<QFileSystemModel*>(dialog.proxyModel()->sourceModel());
    bool loaded = false;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
      // Other folders may report too, so only this one sets the flag, and a later report cannot
      // clear it.
      loaded = loaded || fs::path(path.toStdString()) == folder;
    });
    QStringList names;
    const auto read = [&] {
      names.clear();
      const QModelIndex root = dialog.proxyModel()->mapFromSource(files->index(QString::fromStdString(folder.string())));
      for (int row = 0; row < dialog.proxyModel()->rowCount(root); ++row) {
        names << dialog.proxyModel()->index(row, 0, root).data().toString();
      }
      names.sort();
      return loaded && names.contains("anna.uvo");
    };
    EXPECT_TRUE(suite::PumpUntil(read));
    return names.join(", ").toStdString();
  }

  // Initialized before the constructor body runs, which already creates entries in it.
  fs::path folder = pc.driveC() / "work";
};

TEST_F(FileDialogListingTest, EntriesMarkedHiddenAreNotOffered) {
  ui::FileDialogOptions onHost;
  onHost.filter = "Uvo File|*.uvo|All Files|*";
  onHost.initialDirectory = folder.string();
  onHost.hostPaths = true;
  // The same folder named as a Windows path, so both naming styles must leave out NORM.UVO and
  // secret.
  ui::FileDialogOptions onMachine;
  onMachine.filter = "Uvo File|*.uvo";
  onMachine.initialDirectory = "C:\\work";
  EXPECT_EQ(Listed(ui::DialogKind::Open, onHost), "anna.uvo, old");
  EXPECT_EQ(Listed(ui::DialogKind::Save, onHost), "anna.uvo, old");
  EXPECT_EQ(Listed(ui::DialogKind::Open, onMachine), "anna.uvo, old");
}

}  // namespace

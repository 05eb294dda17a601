// The one error a workbook raises: a file it could not read or write, or a cell it cannot hold.
#pragma once

#include <QString>
#include <stdexcept>

class WorkbookError : public std::runtime_error {
 public:
  // `path` is empty for errors that concern no file (a write outside the supported cells).
  // `notAWorkbook`: the file does not begin as a workbook file does (a picture, some other text),
  // as against a workbook that is damaged or cut short.
  WorkbookError(QString path, QString reason, bool notAWorkbook = false);

  const QString& path() const { return path_; }
  const QString& reason() const { return reason_; }
  bool notAWorkbook() const { return notAWorkbook_; }
  // "<path>: <reason>", or the reason alone when no file is concerned.
  QString message() const;

 private:
  QString path_;
  QString reason_;
  bool notAWorkbook_ = false;
};

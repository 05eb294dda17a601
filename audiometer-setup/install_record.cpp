/*
 * Stores one string through an archive into a newly created file, and turns both ways of failing,
 * the error object of Open and the exceptions of the later writing, into one returned text.
 */
#include "install_record.h"

#include "formkit/mfc_file.h"

namespace audiometer_setup {

std::optional<std::string> WriteInstallRecord(const std::string& recordPath, const std::string& installFolder) {
  using formkit::CArchive;
  using formkit::CFile;
  CFile file;
  formkit::CFileException error;
  if (!file.Open(recordPath, CFile::modeCreate | CFile::modeWrite, &error))
    return recordPath + " could not be created (error " + std::to_string(error.OsError()) + ")";
  try {
    CArchive archive(&file, CArchive::store, 4096);
    archive << installFolder;
    // Closing the archive flushes its buffer into the file, so it comes before the file's own
    // Close.
    archive.Close();
    file.Close();
  } catch (const formkit::CFileException& failure) {
    return recordPath + " could not be written (error " + std::to_string(failure.OsError()) + ")";
  }
  return std::nullopt;
}

}  // namespace audiometer_setup
